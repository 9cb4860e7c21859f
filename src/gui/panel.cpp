/*
 * Lays out panels by cutting strips off a rectangle. Each side panel takes its strip from the
 * space still free and leaves the rest to whatever is shown next, so the order of calls decides
 * who gets the corners, and the central panel has to come last. show_in_rect does the work for
 * both the window and a nested region; its two callers differ in where the free space comes from
 * and where the remainder is written back. A size changed by dragging is stored under the panel's
 * id and takes effect at the next showing.
 */
#include "gui/panel.h"

namespace gui {

// Paints the background, runs the body, then handles separator and resizing. The space left over
// is written to remaining, which must not be null.
InnerResponse<void> SidePanel::show_in_rect(Context& ctx, LayerId layer, Rect avail, Rect clip,
                                            const std::function<void(Ui&)>& body, Rect* remaining) const {
    bool horizontal = side_ == PanelSide::Left || side_ == PanelSide::Right;
    Id size_id = id_.with("panel_size");
    // An exact size wins over a dragged one, and that over the default. The clamp covers all
    // three, so with the default minimum an exact size of 10 becomes 24; min_ must not exceed
    // max_.
    float size = exact_.value_or(ctx.data().get_temp<float>(size_id).value_or(default_));
    size = std::clamp(size, min_, max_);
    Rect r = avail;
    switch (side_) {
        case PanelSide::Left:
            r.max.x = r.min.x + size;
            break;
        case PanelSide::Right:
            r.min.x = r.max.x - size;
            break;
        case PanelSide::Top:
            r.max.y = r.min.y + size;
            break;
        case PanelSide::Bottom:
            r.min.y = r.max.y - size;
            break;
    }
    const Style& style = *ctx.style();
    Frame frame = frame_.value_or(Frame::side_top_panel(style));
    Ui ui(ctx, layer, id_, frame.inner_margin.shrink_rect(r));
    ui.set_clip_rect(clip.intersect(r));
    // Added before the body runs, so that the background lies behind the contents.
    ui.painter().add(frame.paint(frame.inner_margin.shrink_rect(r)));
    body(ui);
    if (separator_) {
        Stroke s = style.visuals.widgets.noninteractive.bg_stroke;
        // Drawn after the body, so contents reaching the edge do not cover the line.
        Painter p = ctx.layer_painter(layer).with_clip_rect(clip);
        switch (side_) {
            case PanelSide::Left:
                // Half a unit inside the edge: with the right edge at 200 the line is centred on
                // 199.5 and, when one wide, stays within the panel.
                p.vline(r.right() - 0.5f, r.top(), r.bottom(), s);
                break;
            case PanelSide::Right:
                p.vline(r.left() + 0.5f, r.top(), r.bottom(), s);
                break;
            case PanelSide::Top:
                p.hline(r.left(), r.right(), r.bottom() - 0.5f, s);
                break;
            case PanelSide::Bottom:
                p.hline(r.left(), r.right(), r.top() + 0.5f, s);
                break;
        }
    }
    // With an exact size there is no handle, since a stored size would be ignored anyway.
    if (resizable_ && !exact_) {
        // The handle straddles the inner edge, 197 to 203 for an edge at 200. Half of it lies
        // outside the panel, so the interaction below is clipped by clip and not by r.
        Rect handle = horizontal ? Rect::ltrb(side_ == PanelSide::Left ? r.right() - 3 : r.left() - 3, r.top(),
                                              side_ == PanelSide::Left ? r.right() + 3 : r.left() + 3, r.bottom())
                                 : Rect::ltrb(r.left(), side_ == PanelSide::Top ? r.bottom() - 3 : r.top() - 3,
                                              r.right(), side_ == PanelSide::Top ? r.bottom() + 3 : r.top() + 3);
        Response h = ctx.interact(clip, handle, id_.with("resize"), layer, Sense::drag(), true);
        if (h.hovered() || h.dragged()) {
            ctx.set_cursor_icon(horizontal ? CursorIcon::ResizeHorizontal : CursorIcon::ResizeVertical);
        }
        if (h.dragged()) {
            Vec2 d = h.drag_delta();
            // Right and bottom panels grow against the axis: moving the pointer 5 to the left
            // makes a right panel 5 wider.
            float delta = side_ == PanelSide::Left    ? d.x
                          : side_ == PanelSide::Right ? -d.x
                          : side_ == PanelSide::Top   ? d.y
                                                      : -d.y;
            // This frame is already laid out with the old size. Clamping before storing keeps the
            // value in range: 200 dragged by -190 is stored as 24, not 10.
            ctx.data().insert_temp(size_id, std::clamp(size + delta, min_, max_));
        }
    }
    // The remainder starts where the strip ends: a left panel of 200 in 0 to 800 leaves 200 to
    // 800.
    Rect rest = avail;
    switch (side_) {
        case PanelSide::Left:
            rest.min.x = r.max.x;
            break;
        case PanelSide::Right:
            rest.max.x = r.min.x;
            break;
        case PanelSide::Top:
            rest.min.y = r.max.y;
            break;
        case PanelSide::Bottom:
            rest.max.y = r.min.y;
            break;
    }
    *remaining = rest;
    InnerResponse<void> out;
    out.response = ctx.interact(clip, r, id_.with("panel"), layer, Sense::hover(), true);
    return out;
}

InnerResponse<void> SidePanel::show(Context& ctx, const std::function<void(Ui&)>& body) const {
    Rect rest;
    auto out = show_in_rect(ctx, LayerId::background(), ctx.available_rect(), ctx.screen_rect(), body, &rest);
    // Later panels see only what is left, so a top panel shown before a left one spans the full
    // width.
    ctx.set_available_rect(rest);
    return out;
}

InnerResponse<void> SidePanel::show_inside(Ui& ui, const std::function<void(Ui&)>& body) const {
    Rect rest;
    Rect avail = ui.available_rect_before_wrap();
    auto out = show_in_rect(ui.ctx(), ui.layer_id(), avail, ui.clip_rect(), body, &rest);
    ui.set_max_rect(rest);
    // The cursor has to move along with the region, or the next widget would be placed from the
    // old position, which a left or top panel now covers.
    ui.set_cursor_rect(Rect{rest.min, rest.min});
    ui.expand_to_include_rect(avail.intersect(Rect{avail.min, rest.min}));
    return out;
}

// Fills the available rectangle but does not reduce it, so a side panel shown afterwards would
// overlap it. The id is fixed: show it once per frame.
InnerResponse<void> CentralPanel::show(Context& ctx, const std::function<void(Ui&)>& body) const {
    Rect r = ctx.available_rect();
    Frame frame = frame_.value_or(Frame::central_panel(*ctx.style()));
    Ui ui(ctx, LayerId::background(), Id::of("central_panel"), frame.inner_margin.shrink_rect(r));
    ui.set_clip_rect(r);
    ui.painter().add(frame.paint(frame.inner_margin.shrink_rect(r)));
    body(ui);
    InnerResponse<void> out;
    out.response = ctx.interact(r, r, Id::of("central_panel"), LayerId::background(), Sense::hover(), true);
    return out;
}

InnerResponse<void> CentralPanel::show_inside(Ui& ui, const std::function<void(Ui&)>& body) const {
    Rect r = ui.available_rect_before_wrap();
    Frame frame = frame_.value_or(Frame::central_panel(ui.style()));
    UiBuilder b;
    b.max_rect = frame.inner_margin.shrink_rect(r);
    // Painted through the parent before the child region runs, so it lies behind the child's
    // contents.
    ui.painter().add(frame.paint(frame.inner_margin.shrink_rect(r)));
    Ui child = ui.new_child(b);
    // Shrinking, unlike setting, keeps the parent's own clip in force, for instance inside a
    // scrolled region.
    child.shrink_clip_rect(r);
    body(child);
    InnerResponse<void> out;
    // Claims the whole remaining space in the parent, margins included, not just what the body
    // used.
    out.response = ui.allocate_rect(r, Sense::hover());
    return out;
}

}  // namespace gui
