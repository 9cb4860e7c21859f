/*
 * Places widgets inside a rectangular region and records how much of it they use. Each request
 * passes through the same steps: next_widget_position_rect proposes a frame at cursor_,
 * justify_and_align fits the wanted size into it, and advance_cursor_after_rect moves cursor_ past
 * the result and grows min_rect_. max_rect_ is the space on offer, not a hard limit, so oversized
 * content overflows it. Nested regions come from make_child, which copies painter, style and flags
 * downward. The parent accounts for a child's space only when finish_child is called with it.
 */
#include "gui/ui.h"

#include <cmath>

#include "gui/frame_state.h"
#include "gui/menu.h"
#include "gui/popup.h"
#include "gui/text_edit.h"
#include "gui/widgets.h"

namespace gui {

namespace {
// The cursor starts as a zero-size rect in the corner that content grows away from. Placement code
// reads only its min; max is kept equal to it.
Rect initial_cursor(const Rect& max, const Layout& l) {
    switch (l.main_dir) {
        case Direction::TopDown:
            return Rect{max.min, max.min};
        case Direction::BottomUp:
            return Rect{max.left_bottom(), max.left_bottom()};
        case Direction::LeftToRight:
            return Rect{max.min, max.min};
        case Direction::RightToLeft:
            return Rect{max.right_top(), max.right_top()};
    }
    return Rect{max.min, max.min};
}

// Gives the used area a zero-size start at the point content will grow from, so later unions take
// in no empty space. In a centred column spanning x 0 to 200 it starts at x 100, and a 40 wide
// widget then yields 80 to 120 instead of 0 to 120.
Rect initial_min_rect(const Rect& max, const Layout& l) {
    Vec2 p = max.min;
    if (l.main_dir == Direction::RightToLeft) {
        p = max.right_top();
    }
    if (l.main_dir == Direction::BottomUp) {
        p = max.left_bottom();
    }
    if (l.is_vertical() && l.cross_align == Align::Max) {
        p.x = max.right();
    }
    // An unbounded region has no usable centre, so its start stays at the left edge.
    if (l.is_vertical() && l.cross_align == Align::Center && std::isfinite(max.width())) {
        p.x = max.center().x;
    }
    return Rect{p, p};
}
}  // namespace

Ui::Ui(Context& ctx, LayerId layer, Id id, Rect max_rect, Layout layout)
    : ctx_(&ctx),
      id_(id),
      painter_(ctx, layer, ctx.screen_rect().intersect(max_rect.is_finite() ? max_rect.expand(0) : ctx.screen_rect())),
      style_(ctx.style()),
      layout_(layout),
      max_rect_(max_rect),
      min_rect_(initial_min_rect(max_rect, layout)),
      cursor_(initial_cursor(max_rect, layout)) {
    // The clip in force is the whole screen, whatever max_rect is, so content that overflows the
    // region is still drawn. For a child, make_child afterwards replaces this painter with the
    // parent's.
    painter_.set_clip_rect(ctx.screen_rect());
}

// Copy on write: style_ is shared until the first call clones it, and later calls edit that same
// clone. The const_cast is valid because the clone was created as a non-const Style.
Style& Ui::style_mut() {
    if (!style_owned_) {
        style_ = std::make_shared<Style>(*style_);
        style_owned_ = true;
    }
    return const_cast<Style&>(*style_);
}

// Repeated calls must not fade the region again: with a disabled_alpha of 0.5, a second
// multiplication would leave 0.25.
void Ui::disable() {
    if (!enabled_) {
        return;
    }
    enabled_ = false;
    painter_.multiply_opacity(style_->visuals.disabled_alpha);
}

void Ui::set_invisible() {
    painter_.set_invisible();
}

// Restarts both the cursor and the used area, so call it before placing widgets. Afterwards, new
// widgets would start over the old ones and the recorded extent would be lost.
void Ui::set_layout(Layout l) {
    layout_ = l;
    cursor_ = initial_cursor(max_rect_, l);
    min_rect_ = initial_min_rect(max_rect_, l);
}

// Gives the full extent across the layout and what is left along it. The remainder is not clamped:
// if a widget ends exactly at the bottom edge 100 and spacing is 4, the cursor is at 104 and the
// height left is -4.
Vec2 Ui::available_size() const {
    switch (layout_.main_dir) {
        case Direction::TopDown:
            return {max_rect_.width(), max_rect_.bottom() - cursor_.min.y};
        case Direction::BottomUp:
            return {max_rect_.width(), cursor_.min.y - max_rect_.top()};
        case Direction::LeftToRight:
            return {max_rect_.right() - cursor_.min.x, std::max(max_rect_.height(), row_extent_)};
        case Direction::RightToLeft:
            return {cursor_.min.x - max_rect_.left(), std::max(max_rect_.height(), row_extent_)};
    }
    return {};
}

// Covers the rest of the current row or column only, ignoring any room that wrapping to a new row
// would open up. It is also the default max_rect for children.
Rect Ui::available_rect_before_wrap() const {
    Vec2 s = available_size();
    switch (layout_.main_dir) {
        case Direction::TopDown:
            return Rect::from_min_size({max_rect_.left(), cursor_.min.y}, s);
        case Direction::BottomUp:
            return Rect{{max_rect_.left(), max_rect_.top()}, {max_rect_.right(), cursor_.min.y}};
        case Direction::LeftToRight:
            return Rect::from_min_size({cursor_.min.x, max_rect_.top()}, s);
        case Direction::RightToLeft:
            return Rect{{max_rect_.left(), max_rect_.top()}, {cursor_.min.x, max_rect_.top() + s.y}};
    }
    return max_rect_;
}

// Only ever widens the used area, and keeps fixed the edge or centre that content is aligned to.
// With centring, a used span of 80 to 120 and w of 100 becomes 50 to 150.
void Ui::set_min_width(float w) {
    if (layout_.main_dir == Direction::RightToLeft || (layout_.is_vertical() && layout_.cross_align == Align::Max)) {
        min_rect_.min.x = std::min(min_rect_.min.x, min_rect_.max.x - w);
    } else if (layout_.is_vertical() && layout_.cross_align == Align::Center) {
        float c = min_rect_.center().x;
        min_rect_.min.x = std::min(min_rect_.min.x, c - w / 2);
        min_rect_.max.x = std::max(min_rect_.max.x, c + w / 2);
    } else {
        min_rect_.max.x = std::max(min_rect_.max.x, min_rect_.min.x + w);
    }
    // Keeps max_rect_ at least as wide as the used area by growing it to include min_rect_.
    if (max_rect_.width() < min_rect_.width()) {
        max_rect_ = max_rect_.union_with(min_rect_);
    }
}

void Ui::set_max_width(float w) {
    if (layout_.main_dir == Direction::RightToLeft || (layout_.is_vertical() && layout_.cross_align == Align::Max)) {
        max_rect_.min.x = max_rect_.max.x - w;
    } else if (layout_.is_vertical() && layout_.cross_align == Align::Center) {
        float c = max_rect_.center().x;
        max_rect_.min.x = c - w / 2;
        max_rect_.max.x = c + w / 2;
    } else {
        max_rect_.max.x = max_rect_.min.x + w;
    }
    // Right-to-left placement starts from the right edge, so the cursor returns there. Set the
    // maximum width before adding widgets to such a row, or the next one lands on top of them.
    if (layout_.main_dir == Direction::RightToLeft) {
        cursor_ = Rect{{max_rect_.right(), cursor_.min.y}, {max_rect_.right(), cursor_.min.y}};
    }
}

// The maximum is set last, so max_rect_ ends exactly w wide even if the used area was already
// wider and had stretched it.
void Ui::set_width(float w) {
    set_min_width(w);
    set_max_width(w);
}

void Ui::set_min_height(float h) {
    if (layout_.main_dir == Direction::BottomUp) {
        min_rect_.min.y = std::min(min_rect_.min.y, min_rect_.max.y - h);
    } else {
        min_rect_.max.y = std::max(min_rect_.max.y, min_rect_.min.y + h);
    }
}

void Ui::set_max_height(float h) {
    if (layout_.main_dir == Direction::BottomUp) {
        max_rect_.min.y = max_rect_.max.y - h;
    } else {
        max_rect_.max.y = max_rect_.min.y + h;
    }
}

void Ui::set_min_size(Vec2 s) {
    set_min_width(s.x);
    set_min_height(s.y);
}

// Grows the used area without moving the cursor, so the next widget's position is unaffected.
void Ui::expand_to_include_rect(Rect r) {
    min_rect_ = min_rect_.union_with(r);
}

// There is one target slot in the frame state, so a later call replaces an earlier one.
void Ui::scroll_to_rect(Rect r) {
    ctx_->frame_state().scroll_target = r;
}

void Ui::add_space(float amount) {
    switch (layout_.main_dir) {
        case Direction::TopDown:
            cursor_.min.y += amount;
            // The cursor already sits one item_spacing beyond the last widget, and that gap is not
            // used space. With a widget ending at 50 and spacing 4, the cursor is at 54; adding 10
            // moves it to 64 and the used area ends at 60.
            min_rect_.max.y = std::max(min_rect_.max.y, cursor_.min.y - spacing().item_spacing.y);
            break;
        case Direction::BottomUp:
            cursor_.min.y -= amount;
            break;
        case Direction::LeftToRight:
            cursor_.min.x += amount;
            min_rect_.max.x = std::max(min_rect_.max.x, cursor_.min.x - spacing().item_spacing.x);
            break;
        case Direction::RightToLeft:
            cursor_.min.x -= amount;
            min_rect_.min.x = std::min(min_rect_.min.x, cursor_.min.x + spacing().item_spacing.x);
            break;
    }
    cursor_.max = cursor_.min;
}

// Changes no state: a wrap chosen here takes effect only when advance_cursor_after_rect receives
// the resulting rect.
Rect Ui::next_widget_position_rect(Vec2 size) const {
    // The frame the layout gives a child of this size: along the main axis the child's own extent, across it
    // the region's whole extent.
    const Vec2 sp = spacing().item_spacing;
    Vec2 c = cursor_.min;
    switch (layout_.main_dir) {
        case Direction::TopDown: {
            float h = layout_.main_justify ? std::max(size.y, max_rect_.bottom() - c.y) : size.y;
            return Rect::from_min_size({max_rect_.left(), c.y}, {std::max(max_rect_.width(), size.x), h});
        }
        case Direction::BottomUp: {
            float h = layout_.main_justify ? std::max(size.y, c.y - max_rect_.top()) : size.y;
            return Rect{{max_rect_.left(), c.y - h}, {max_rect_.left() + std::max(max_rect_.width(), size.x), c.y}};
        }
        case Direction::LeftToRight: {
            float x = c.x, y = c.y;
            // The first widget of a row never wraps, since an oversized one would fit no better on
            // the next row. With edges 0 and 100, a 30 wide widget at x 80 would reach 110, so it
            // moves to x 0, below the current row's extent plus spacing.
            if (layout_.main_wrap && x > max_rect_.left() && x + size.x > max_rect_.right()) {
                x = max_rect_.left();
                y = c.y + row_extent_ + sp.y;
            }
            float w = layout_.main_justify ? std::max(size.x, max_rect_.right() - x) : size.x;
            float h = std::max({layout_.main_wrap ? 0.0f : max_rect_.height(), row_extent_, size.y});
            // With an unbounded region height the row cannot fill it, so the widget's own height
            // is used.
            if (!std::isfinite(h)) {
                h = size.y;
            }
            return Rect::from_min_size({x, y}, {w, h});
        }
        case Direction::RightToLeft: {
            float x = c.x, y = c.y;
            if (layout_.main_wrap && x < max_rect_.right() && x - size.x < max_rect_.left()) {
                x = max_rect_.right();
                y = c.y + row_extent_ + sp.y;
            }
            float w = layout_.main_justify ? std::max(size.x, x - max_rect_.left()) : size.x;
            float h = std::max({layout_.main_wrap ? 0.0f : max_rect_.height(), row_extent_, size.y});
            if (!std::isfinite(h)) {
                h = size.y;
            }
            return Rect{{x - w, y}, {x, y + h}};
        }
    }
    return Rect::from_min_size(c, size);
}

namespace {
// A size larger than the span is not clamped: Center overflows both sides equally and Max
// overflows past lo. For a span of 0 to 100 and a size of 20, Center gives 40.
float align_in(Align a, float lo, float hi, float size) {
    switch (a) {
        case Align::Min:
            return lo;
        case Align::Center:
            return (lo + hi - size) * 0.5f;
        case Align::Max:
            return hi - size;
    }
    return lo;
}

/// The layout that places a child: the region's own, without justification while the region measures itself, so
/// that a justified child takes only the size it asks for and is stretched over the measured width from the next
/// frame on.
Layout placing_layout(const Layout& own, bool measuring) {
    if (!measuring) {
        return own;
    }
    Layout l = own;
    l.main_justify = false;
    l.cross_justify = false;
    return l;
}

// Stretching comes first because alignment depends on the final size. Infinite frame extents are
// skipped in both steps, as they would produce infinite or NaN coordinates.
Rect justify_and_align(const Layout& l, Rect frame, Vec2 size) {
    Vec2 s = size;
    if (l.horizontal_justify() && std::isfinite(frame.width())) {
        s.x = std::max(s.x, frame.width());
    }
    if (l.vertical_justify() && std::isfinite(frame.height())) {
        s.y = std::max(s.y, frame.height());
    }
    float x = frame.left(), y = frame.top();
    if (l.is_vertical() && std::isfinite(frame.width())) {
        x = align_in(l.cross_align, frame.left(), frame.right(), s.x);
    }
    if (l.is_horizontal() && std::isfinite(frame.height())) {
        y = align_in(l.cross_align, frame.top(), frame.bottom(), s.y);
    }
    if (l.is_horizontal() && l.main_dir == Direction::RightToLeft) {
        x = frame.right() - s.x;
    }
    if (l.main_dir == Direction::BottomUp) {
        y = frame.bottom() - s.y;
    }
    if (l.main_justify && l.main_align == Align::Center) {
        if (l.is_vertical()) {
            y = align_in(Align::Center, frame.top(), frame.bottom(), size.y), s.y = l.vertical_justify() ? s.y : size.y;
        }
    }
    return Rect::from_min_size({x, y}, s);
}
}  // namespace

// Sets the cursor from r itself instead of adding to the old position, so a rect placed elsewhere
// pulls the cursor with it. Spacing goes into the cursor but not into min_rect_, which therefore
// has no trailing gap.
void Ui::advance_cursor_after_rect(Rect r) {
    const Vec2 sp = spacing().item_spacing;
    switch (layout_.main_dir) {
        case Direction::TopDown:
            cursor_.min.y = r.bottom() + sp.y;
            break;
        case Direction::BottomUp:
            cursor_.min.y = r.top() - sp.y;
            break;
        case Direction::LeftToRight:
            // In a wrapping layout, a rect starting below the cursor's y marks a new row, whose
            // extent is measured afresh. The 0.01 margin absorbs float rounding.
            if (r.top() > cursor_.min.y + 0.01f && layout_.main_wrap) {
                cursor_.min.y = r.top();
                row_extent_ = 0;
            }
            cursor_.min.x = r.right() + sp.x;
            row_extent_ = std::max(row_extent_, r.bottom() - cursor_.min.y);
            break;
        case Direction::RightToLeft:
            if (r.top() > cursor_.min.y + 0.01f && layout_.main_wrap) {
                cursor_.min.y = r.top();
                row_extent_ = 0;
            }
            cursor_.min.x = r.left() - sp.x;
            row_extent_ = std::max(row_extent_, r.bottom() - cursor_.min.y);
            break;
    }
    cursor_.max = cursor_.min;
    min_rect_ = min_rect_.union_with(r);
    ++next_auto_id_salt_;
}

Rect Ui::allocate_space(Vec2 desired) {
    Rect frame = next_widget_position_rect(desired);
    Rect r = justify_and_align(placing_layout(layout_, sizing_pass_), frame, desired);
    advance_cursor_after_rect(r);
    return r;
}

// Returns a rect of exactly the requested size while reserving the justified one. A 50 wide
// widget, left aligned in a 200 wide horizontally justified frame, gets 50, yet the used area
// grows by the full 200.
Response Ui::allocate_exact_size(Vec2 size, Sense sense, Rect* rect_out) {
    // Taken before the cursor advances, because advancing also increments next_auto_id_salt_.
    Id id = next_auto_id();
    Rect frame = next_widget_position_rect(size);
    Layout exact = layout_;
    exact.main_justify = false;
    exact.cross_justify = false;
    Rect r = justify_and_align(exact, frame, size);
    Rect taken = justify_and_align(placing_layout(layout_, sizing_pass_), frame, size);
    advance_cursor_after_rect(taken.union_with(r));
    if (rect_out) {
        *rect_out = r;
    }
    return interact(r, id, sense);
}

Response Ui::allocate_rect(Rect r, Sense sense) {
    Id id = next_auto_id();
    advance_cursor_after_rect(r);
    return interact(r, id, sense);
}

Response Ui::interact(Rect r, Id id, Sense sense) {
    // A measuring pass is invisible, so its widgets must not react to clicks or drags.
    if (sizing_pass_) {
        sense = Sense::hover();
    }
    return ctx_->interact(clip_rect(), r, id, painter_.layer_id(), sense, enabled_);
}

Ui Ui::make_child(const UiBuilder& b) {
    Rect max = b.max_rect.value_or(available_rect_before_wrap());
    Layout l = b.layout.value_or(layout_);
    // An explicit global id wins, then the salt, then the automatic counter. Creating a child does
    // not advance that counter, so two unsalted children made before either is finished share an
    // id.
    Id id = b.global_id ? *b.global_id : (b.id_salt ? id_.with(*b.id_salt) : id_.with(next_auto_id_salt_));
    Ui child(*ctx_, painter_.layer_id(), id, max, l);
    child.painter_ = painter_;
    if (b.layer) {
        child.painter_ = painter_.with_layer_id(*b.layer);
    }
    child.style_ = b.style ? *b.style : style_;
    // Must precede the disable() call below: a child of a disabled region already carries the
    // faded painter, and disable() then returns early instead of fading it twice. The painter and
    // style are copied earlier because disable() uses both.
    child.enabled_ = enabled_;
    child.sizing_pass_ = sizing_pass_ || b.sizing_pass;
    child.menu_id_ = menu_id_;
    if (b.disabled) {
        child.disable();
    }
    if (b.invisible || b.sizing_pass) {
        child.set_invisible();
    }
    return child;
}

Ui Ui::new_child(const UiBuilder& builder) {
    return make_child(builder);
}

// An empty child still costs one item_spacing, because the cursor advances past its zero-size
// rect.
void Ui::finish_child(Ui& child) {
    // The parent takes the space the child used (for a child placed by the layout) or just grows to hold it.
    advance_cursor_after_rect(child.min_rect());
}

// ---- common widgets

Response Ui::label(std::string_view text) {
    return add(Label(text));
}
Response Ui::colored_label(Color color, std::string_view text) {
    return add(Label(text).color(color));
}
Response Ui::heading(std::string_view text) {
    return add(Label(text).text_style(TextStyle::Heading));
}
Response Ui::small(std::string_view text) {
    return add(Label(text).text_style(TextStyle::Small));
}
Response Ui::monospace(std::string_view text) {
    return add(Label(text).text_style(TextStyle::Monospace));
}
Response Ui::weak(std::string_view text) {
    return add(Label(text).weak());
}
Response Ui::label_job(LayoutJob job) {
    return add(Label(std::move(job)));
}
Response Ui::button(std::string_view text) {
    return add(Button(text));
}
Response Ui::checkbox(bool& checked, std::string_view text) {
    return add(Checkbox(checked, text));
}
Response Ui::radio(bool selected, std::string_view text) {
    return add(RadioButton(selected, text));
}
Response Ui::separator() {
    return add(Separator());
}
Response Ui::spinner(float size) {
    Spinner s;
    // Zero or a negative size keeps the spinner's own default.
    if (size > 0) {
        s.size(size);
    }
    return add(s);
}
Response Ui::image(TextureId texture, Vec2 size) {
    return add(Image(texture, size));
}
Response Ui::text_edit_singleline(std::string& text) {
    return add(TextEdit::singleline(text));
}

InnerResponse<bool> Ui::menu_button(std::string_view text, const std::function<void(Ui&)>& body) {
    Response r = button(text);
    bool open = menu_popup_below(r, body);
    return {open, r};
}

// Does nothing outside a menu. make_child passes menu_id_ down, so a widget in a nested region can
// close the menu that contains it.
void Ui::close_menu() {
    if (menu_id_) {
        ctx_->memory().close_popup();
        ctx_->frame_state().menus_shown.erase(*menu_id_);
    }
}

}  // namespace gui
