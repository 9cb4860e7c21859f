/*
 * Shows content larger than its box by laying it out in a child region shifted back by a
 * remembered offset and clipped to the box. Both show and show_rows wrap their body and go through
 * show_viewport, which loads the state, applies input, runs the body, then sizes the box, limits
 * the offset and handles the bars. The content's size is known only after the body has run, so the
 * steps before it work with last frame's sizes. An offset changed after the body therefore shows
 * in the next frame, which is why those steps request a repaint. The state is stored last, under
 * the area's id.
 */
#include "gui/scroll_area.h"

#include <cmath>

#include "gui/frame_state.h"

namespace gui {

std::optional<ScrollState> ScrollState::load(const Context& ctx, Id id) {
    return ctx.memory().data.get_temp<ScrollState>(id);
}
void ScrollState::store(Context& ctx, Id id) const {
    ctx.data().insert_temp(id, *this);
}

ScrollAreaOutput ScrollArea::show(Ui& ui, const std::function<void(Ui&)>& body) {
    return std::move(*this).show_viewport(ui, [&](Ui& inner, Rect) { body(inner); });
}

ScrollAreaOutput ScrollArea::show_rows(Ui& ui, float row_height, std::size_t total_rows,
                                       const std::function<void(Ui&, std::size_t, std::size_t)>& body) {
    return std::move(*this).show_viewport(ui, [&](Ui& inner, Rect viewport) {
        // A row's pitch includes the spacing below it. With height 18 and spacing 2 the pitch is
        // 20, so a viewport from 50 to 150 gives first = 2 and last = 8 + 1 = 9: rows 2 to 8, one
        // of them spare. A pitch of zero or less becomes 1 to keep the divisions valid.
        float step = row_height + inner.spacing().item_spacing.y;
        if (step <= 0) {
            step = 1;
        }
        auto first = std::size_t(std::clamp(std::floor(viewport.top() / step), 0.0f, float(total_rows)));
        auto last = std::size_t(std::clamp(std::ceil(viewport.bottom() / step) + 1, 0.0f, float(total_rows)));
        float top = inner.cursor().min.y;
        inner.add_space(float(first) * step);
        body(inner, first, std::max(first, last));
        // The last row has no spacing after it: 100 rows at pitch 20 make 1998. The zero-width
        // rectangle stretches the region to that height although few rows were laid out; without
        // it the content size, and so the scroll range, would cover only the rows drawn.
        float full = total_rows == 0 ? 0 : float(total_rows) * step - inner.spacing().item_spacing.y;
        inner.expand_to_include_rect(Rect::from_min_size({inner.max_rect().left(), top}, {0, full}));
    });
}

namespace {

float& axis(Vec2& v, int d) {
    return d == 0 ? v.x : v.y;
}
float axis(const Vec2& v, int d) {
    return d == 0 ? v.x : v.y;
}

// The wheel over last frame's box moves the offset, against last frame's sizes, before anything is drawn.
void scroll_by_wheel(Ui& ui, ScrollState& state, Vec2 origin_screen, const bool (&enabled)[2]) {
    Context& ctx = ui.ctx();
    Rect last_inner = Rect::from_min_size(origin_screen, state.inner_size);
    auto pos = ctx.input().hover_pos();
    // The wheel counts only where the box is really visible: inside last frame's box and the
    // parent's clip, and with no other layer on top at the pointer.
    bool over = pos && last_inner.contains(*pos) && ui.clip_rect().contains(*pos) &&
                (!ctx.layer_id_at(*pos) || *ctx.layer_id_at(*pos) == ui.layer_id());
    Vec2 delta = ctx.input().raw_scroll_delta;
    if (!over || (delta.x == 0 && delta.y == 0)) {
        return;
    }
    // An area that scrolls only sideways takes a purely vertical wheel as horizontal movement.
    if (!enabled[1] && enabled[0] && delta.x == 0) {
        delta = {delta.y, 0};
    }
    bool used = false;
    for (int d = 0; d < 2; ++d) {
        if (!enabled[d] || axis(delta, d) == 0) {
            continue;
        }
        // The offset ranges from 0 to content minus box. With content 500 and box 200 the limit is
        // 300, so a delta of -30 at offset 290 stops at 300.
        float mx = std::max(0.0f, axis(state.content_size, d) - axis(state.inner_size, d));
        float& off = axis(state.offset, d);
        float before = off;
        off = std::clamp(off - axis(delta, d), 0.0f, mx);
        if (off != before) {
            used = true;
        }
        // Taken from the shared input, so that whoever reads this axis later in the frame does not
        // scroll by it again.
        axis(ctx.input_mut().raw_scroll_delta, d) = 0;
    }
    if (used) {
        ctx.request_repaint();
    }
}

// A widget inside asked to be seen (the caret of a text field that moved): scroll just enough.
void scroll_to_target(Context& ctx, ScrollState& state, Rect view, Rect clip_max, const bool (&enabled)[2]) {
    auto& target = ctx.frame_state().scroll_target;
    if (!target || !clip_max.is_finite()) {
        return;
    }
    for (int d = 0; d < 2; ++d) {
        if (!enabled[d]) {
            continue;
        }
        float lo = d == 0 ? target->left() : target->top(), hi = d == 0 ? target->right() : target->bottom();
        float vlo = d == 0 ? view.left() : view.top(), vhi = d == 0 ? view.right() : view.bottom();
        // Target and view are both in screen coordinates. For a view from 100 to 300, a target
        // ending at 330 adds 34 to the offset, the last 4 being a margin. A target that sticks out
        // at both ends is aligned by its far end. The result may leave the valid range;
        // clamp_offsets corrects that afterwards.
        if (hi > vhi) {
            axis(state.offset, d) += hi - vhi + 4;
        } else if (lo < vlo) {
            axis(state.offset, d) -= vlo - lo + 4;
        }
    }
    // Cleared even if nothing had to move. A nested area finishes inside the outer area's body, so
    // the inner one handles the target first.
    target.reset();
    ctx.request_repaint();
}

// What the box's size is on each axis: sized to the content where it shrinks, never below the minimum scrolled
// size when it scrolls.
struct BoxRules {
    Vec2 max_avail;
    Vec2 min_scrolled;
    // Both arrays are references, so the rules must not outlive the arrays they were built from.
    const bool (&auto_shrink)[2];
    const bool (&enabled)[2];
};

// For a shrinking, scrolling axis with a minimum of 64: content 30 in 200 gives 30, content 500 in
// 200 gives 200, and content 500 in 40 gives 64, more than the room available. Unlimited room
// falls back to the content size. An axis that does not scroll ignores the minimum.
Vec2 box_size(Vec2 content_size, const BoxRules& rules) {
    Vec2 inner_size;
    for (int d = 0; d < 2; ++d) {
        float c = axis(content_size, d);
        float mx = axis(rules.max_avail, d);
        float mn = axis(rules.min_scrolled, d);
        float s = rules.auto_shrink[d] ? std::min(c, mx) : mx;
        if (!std::isfinite(s)) {
            s = c;
        }
        if (rules.enabled[d] && c > s) {
            s = std::max(s, std::min(mn, c));
        }
        if (!rules.enabled[d]) {
            s = std::isfinite(mx) && !rules.auto_shrink[d] ? mx : std::min(c, std::isfinite(mx) ? mx : c);
        }
        axis(inner_size, d) = s;
    }
    return inner_size;
}

// The offsets are kept inside the content, and remember whether they sit at its end.
void clamp_offsets(Context& ctx, ScrollState& state, Vec2 content_size, Vec2 inner_size, const bool (&stick_to_end)[2],
                   const bool (&was_stuck)[2]) {
    for (int d = 0; d < 2; ++d) {
        float mx = std::max(0.0f, axis(content_size, d) - axis(inner_size, d));
        float& off = axis(state.offset, d);
        float before = off;
        off = std::clamp(off, 0.0f, mx);
        // Content that grew while the view sat at its end keeps the view at the end (from the next frame).
        if (stick_to_end[d] && was_stuck[d]) {
            off = mx;
        }
        if (off != before) {
            ctx.request_repaint();
        }
        // One unit of tolerance absorbs rounding. Content that fits has a limit of 0 and so counts
        // as being at its end, which lets a sticking area follow from the moment its content
        // outgrows the box.
        state.scroll_stuck_to_end[d] = off >= mx - 1;
    }
}

// One scroll bar, floating over the content's edge: dragging its track moves the offset.
void scroll_bar(Ui& ui, Id id, ScrollState& state, int d, Rect inner_rect, float c, float in) {
    Context& ctx = ui.ctx();
    const Visuals& v = ui.visuals();
    float bar_w = ui.spacing().scroll_bar_width;
    const ScrollBarStyle& bar_style = ui.spacing().scroll_bar;
    const float outer = bar_style.outer_margin;
    Rect track = d == 1 ? Rect::ltrb(inner_rect.right() - outer - bar_w, inner_rect.top(), inner_rect.right() - outer,
                                     inner_rect.bottom())
                        : Rect::ltrb(inner_rect.left(), inner_rect.bottom() - outer - bar_w, inner_rect.right(),
                                     inner_rect.bottom() - outer);
    float& off = axis(state.offset, d);
    // The handle takes the same share of the track as the box does of the content. Box 200 and
    // content 800 give length 50 and travel 150; offset 300 of 600 puts the handle 75 along. The
    // style's minimum keeps it large enough to grab, but never longer than the track. The caller
    // guarantees that c is positive.
    float len = std::min(std::max(in * in / c, bar_style.handle_min_length), in);
    float travel = in - len;
    float t = c > in ? off / (c - in) : 0;
    Rect handle = d == 1 ? Rect::from_min_size({track.left(), track.top() + travel * t}, {bar_w, len})
                         : Rect::from_min_size({track.left() + travel * t, track.top()}, {len, bar_w});
    Response hr = ui.interact(track, id.with(d == 1 ? "vbar" : "hbar"), Sense::click_and_drag());
    if (auto p = hr.interact_pointer_pos(); p && (hr.dragged() || hr.is_pointer_button_down_on())) {
        float pc = d == 1 ? p->y : p->x;
        float start = d == 1 ? track.top() : track.left();
        // Remembers where the handle was gripped, so it does not jump under the pointer. A press
        // on the bare track grips the middle instead, which centres the handle there. Continuing
        // the numbers above, a grip 20 into the handle and a pointer 125 along the track give 105
        // / 150 = 0.7, so offset 420.
        if (hr.drag_started() || (ui.input().primary_pressed() && !state.bar_drag_offset[d])) {
            float hs = d == 1 ? handle.top() : handle.left();
            state.bar_drag_offset[d] = handle.contains(*p) ? pc - hs : len / 2;
        }
        float pos = pc - state.bar_drag_offset[d].value_or(len / 2) - start;
        float nt = travel > 0 ? std::clamp(pos / travel, 0.0f, 1.0f) : 0;
        off = nt * (c - in);
        // The bar runs after clamp_offsets, so the flag must be renewed here; otherwise a sticking
        // area would pull the view back to the end in the next frame.
        state.scroll_stuck_to_end[d] = nt >= 1;
        ctx.request_repaint();
    } else {
        state.bar_drag_offset[d].reset();
    }
    // Tested only after the interaction, so a drag keeps working while the bar is clipped away.
    if (!ui.is_rect_visible(track)) {
        return;
    }
    bool hot = hr.hovered() || hr.dragged();
    Color fill = hot ? v.widgets.hovered.bg_fill : v.widgets.inactive.bg_fill;
    Color groove = v.extreme_bg_color;
    if (hot) {
        fill = fill.gamma_multiply(bar_style.interact_opacity);
        groove = groove.gamma_multiply(bar_style.interact_opacity);
    }
    // A dormant handle is a narrow bar at the area's outer edge, as wide as the style says; narrower than that it no
    // longer reads as a handle but as a stray line along the content's edge.
    const float collapsed = std::min(bar_style.collapsed_width.value_or(bar_w * 0.6f), bar_w);
    const auto at_outer_edge = [&](const Rect& r) {
        return hot ? r
                   : (d == 1 ? Rect::ltrb(r.right() - collapsed, r.top(), r.right(), r.bottom())
                             : Rect::ltrb(r.left(), r.bottom() - collapsed, r.right(), r.bottom()));
    };
    // The bar floats over the content: its whole length is painted, so that the content under it (the borders of
    // the controls along the area's edge) does not show through beside the handle.
    const Rect lane = at_outer_edge(track);
    const Rect hd = at_outer_edge(handle);
    const float across = d == 1 ? hd.width() : hd.height();
    ui.painter().rect_filled(lane, CornerRadius::same(std::uint8_t(across / 2)), groove);
    ui.painter().rect_filled(hd, CornerRadius::same(std::uint8_t(across / 2)), fill);
}

}  // namespace

ScrollAreaOutput ScrollArea::show_viewport(Ui& ui, const std::function<void(Ui&, Rect)>& body) {
    Context& ctx = ui.ctx();
    Id id = ui.make_persistent_id(id_salt_.value_or(Id::of("scroll_area")));
    ScrollState state = ScrollState::load(ctx, id).value_or(ScrollState{});
    // Replaces the remembered offset before the wheel is applied; a value beyond the content is
    // limited later by clamp_offsets.
    for (int d = 0; d < 2; ++d) {
        if (offset_override_[d]) {
            axis(state.offset, d) = *offset_override_[d];
        }
    }

    Vec2 avail = ui.available_size();
    Vec2 max_avail{std::min(avail.x, max_size_.x), std::min(avail.y, max_size_.y)};
    Vec2 origin_screen = ui.cursor().min;
    // Here the box extends to the left of the cursor, so its left edge lies one available width
    // before it.
    if (ui.layout().main_dir == Direction::RightToLeft) {
        origin_screen.x = ui.cursor().min.x - max_avail.x;
    }

    scroll_by_wheel(ui, state, origin_screen, enabled_);
    bool was_stuck[2] = {state.scroll_stuck_to_end[0], state.scroll_stuck_to_end[1]};
    // An area left at its end starts from the end of last frame's content; clamp_offsets catches
    // up with any growth the body brings.
    for (int d = 0; d < 2; ++d) {
        if (stick_to_end_[d] && state.scroll_stuck_to_end[d]) {
            axis(state.offset, d) = std::max(0.0f, axis(state.content_size, d) - axis(state.inner_size, d));
        }
    }

    // Content.
    Rect clip_max = Rect::from_min_size(origin_screen, {std::isfinite(max_avail.x) ? max_avail.x : 1e6f,
                                                        std::isfinite(max_avail.y) ? max_avail.y : 1e6f});
    // With the box at y 50 and offset 120, the content starts at -70, and the viewport's top below
    // becomes 50 + 70 = 120 in content coordinates.
    Vec2 content_origin = origin_screen - Vec2{enabled_[0] ? state.offset.x : 0, enabled_[1] ? state.offset.y : 0};
    // A scrolling axis is laid out without limit, so that the content takes its full size instead
    // of being squeezed into the box.
    float content_w = enabled_[0] ? std::numeric_limits<float>::infinity() : max_avail.x;
    float content_h = enabled_[1] ? std::numeric_limits<float>::infinity() : max_avail.y;
    if (!std::isfinite(content_w) && !enabled_[0]) {
        content_w = avail.x;
    }
    // A vertical bar keeps the room its style asks for beside the content.
    if (enabled_[1] && !enabled_[0] && std::isfinite(content_w)) {
        content_w = std::max(content_w - ui.spacing().scroll_bar.allocated_width, 0.0f);
    }
    UiBuilder b;
    b.max_rect = Rect::from_min_size(content_origin, {content_w, content_h});
    b.id_salt = Id::of("scroll_content");
    Ui child = ui.new_child(b);
    child.set_clip_rect(ui.clip_rect().intersect(clip_max));
    // The visible part in content coordinates; with sticking the last frame's end is used.
    Vec2 view_size{std::isfinite(max_avail.x) ? max_avail.x : state.inner_size.x,
                   std::isfinite(max_avail.y) ? max_avail.y : state.inner_size.y};
    // A shrunken box is narrower than the room available, so the visible width handed to the body
    // follows last frame's box.
    if (state.inner_size.x > 0 && auto_shrink_[0]) {
        view_size.x = std::min(view_size.x, std::max(state.inner_size.x, 1.0f));
    }
    Rect viewport = Rect::from_min_size(origin_screen - content_origin, view_size);
    body(child, viewport);
    Rect used = child.min_rect();
    // Must follow the body, where widgets set the target, and precede clamp_offsets.
    scroll_to_target(ctx, state, Rect::from_min_size(origin_screen, view_size), clip_max, enabled_);
    // Measured from the shifted origin, so the size does not depend on how far the view is
    // scrolled.
    Vec2 content_size{std::max(0.0f, used.right() - content_origin.x),
                      std::max(0.0f, used.bottom() - content_origin.y)};

    Vec2 inner_size = box_size(content_size, {max_avail, min_scrolled_, auto_shrink_, enabled_});
    Rect inner_rect = Rect::from_min_size(origin_screen, inner_size);
    clamp_offsets(ctx, state, content_size, inner_size, stick_to_end_, was_stuck);
    for (int d = 0; d < 2; ++d) {
        float c = axis(content_size, d);
        float in = axis(inner_size, d);
        // Half a unit of slack keeps rounding differences from bringing up a bar.
        if (enabled_[d] && c > in + 0.5f && in > 0) {
            scroll_bar(ui, id, state, d, inner_rect, c, in);
        }
    }

    state.content_size = content_size;
    state.inner_size = inner_size;
    // The parent reserves room for the box only, not for the whole content.
    ui.allocate_rect(inner_rect, Sense::hover());
    state.store(ctx, id);
    ScrollAreaOutput out;
    out.id = id;
    out.state = state;
    out.content_size = content_size;
    out.inner_rect = inner_rect;
    return out;
}

}  // namespace gui
