#include "gui/area.h"

#include "gui/frame_state.h"

namespace gui {

std::optional<Rect> Area::last_rect(const Context& ctx, Id id) {
    return ctx.memory().area_rect(id);
}

InnerResponse<void> Area::show(Context& ctx, const std::function<void(Ui&)>& body) const {
    LayerId layer{order_, id_};
    auto remembered = ctx.memory().area_rect(id_);
    Vec2 size = remembered ? remembered->size() : Vec2{default_width_.value_or(0), 0};
    Vec2 pos;
    if (fixed_pos_) {
        pos = Rect::from_anchor(*fixed_pos_, Align2::LeftTop, size).min;
    } else if (remembered && movable_) {
        pos = remembered->min;
    } else {
        pos = Rect::from_anchor(default_pos_.value_or(Vec2{}), Align2::LeftTop, size).min;
    }
    Rect screen = ctx.screen_rect();
    if (constrain_ && remembered) {
        pos.x = std::clamp(pos.x, screen.left(), std::max(screen.left(), screen.right() - size.x));
        pos.y = std::clamp(pos.y, screen.top(), std::max(screen.top(), screen.bottom() - size.y));
    }
    // Without a width of its own, an area is as wide as its content measured on its first frame.
    float width = default_width_ ? *default_width_ : (remembered ? remembered->width() : screen.right() - pos.x);
    Rect max{pos, {pos.x + width, screen.bottom() + 10000}};
    Ui ui(ctx, layer, id_, max, layout_);
    ui.set_clip_rect(screen);
    if (!remembered || sizing_pass_) {
        // The first frame measures: it is laid out but not painted, and shown from the next frame.
        ui.set_sizing_pass();
        ctx.request_repaint();
    }
    if (default_width_) {
        ui.set_min_width(*default_width_);
    }
    // A movable area is dragged by its background: registered before its content so that the content's
    // widgets lie above it.
    std::optional<Response> drag;
    if (movable_ && interactable_ && remembered) {
        drag = ctx.interact(screen, Rect::from_min_size(pos, remembered->size()), id_.with("area"), layer,
                            Sense::drag(), true);
    }
    body(ui);
    Rect used = ui.min_rect();
    Rect r = Rect::from_min_size(pos, used.size());
    r = used;
    ctx.memory().set_area_rect(id_, r);
    ctx.register_layer_rect(layer, r, interactable_ && remembered.has_value());
    InnerResponse<void> out;
    out.response = drag ? *drag : ctx.interact(screen, r, id_.with("area_hover"), layer, Sense::hover(), true);
    out.response.rect = r;
    if (movable_ && out.response.dragged()) {
        Rect moved = r.translate(out.response.drag_delta());
        ctx.memory().set_area_rect(id_, moved);
    }
    if (out.response.is_pointer_button_down_on() && ctx.input().any_pressed()) {
        ctx.memory().move_to_top(layer);
    }
    return out;
}

}  // namespace gui
