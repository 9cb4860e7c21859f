#include "gui/modal.h"

#include "gui/area.h"
#include "gui/frame_state.h"

namespace gui {

bool Modal::any_open(const Context& ctx) {
    return const_cast<Context&>(ctx).frame_state().modal_layer.has_value();
}

ModalResponse Modal::show(Context& ctx, const std::function<void(Ui&)>& body) const {
    LayerId backdrop_layer{Order::Foreground, id_.with("backdrop")};
    Rect screen = ctx.screen_rect();
    ctx.frame_state().modal_layer = backdrop_layer;
    // The backdrop covers the window and takes every click that misses the dialog.
    ctx.register_layer_rect(backdrop_layer, screen, true);
    ctx.memory().move_to_top(backdrop_layer);
    Painter bp = ctx.layer_painter(backdrop_layer);
    bp.rect_filled(screen, {}, backdrop_);
    Response backdrop = ctx.interact(screen, screen, id_.with("backdrop"), backdrop_layer, Sense::click(), true);

    Frame frame = frame_.value_or(Frame::window(*ctx.style()));
    auto last = Area::last_rect(ctx, id_);
    Vec2 size = last ? last->size() : Vec2{};
    Vec2 pos = screen.center() - size * 0.5f;
    ModalResponse out;
    auto shown = Area(id_).order(Order::Foreground).fixed_pos(pos).show(ctx, [&](Ui& ui) { frame.show(ui, body); });
    // The dialog is centred by its last size: one that changed (the first showing, a page switch) is centred
    // again in the next frame, which is asked for at once.
    if (shown.response.rect.size() != size) {
        ctx.request_repaint();
    }
    ctx.memory().move_to_top(LayerId{Order::Foreground, id_});
    // A popup opened from the dialog (a combo list) stays above it, where it can be seen and clicked.
    if (auto popup = ctx.memory().open_popup()) {
        ctx.memory().move_to_top(LayerId{Order::Foreground, *popup});
    }
    out.response = shown.response;
    // Escape belongs to the topmost modal: the one shown last in the previous frame.
    const auto& topmost = ctx.previous_frame_state().modal_layer;
    bool escape = ctx.input().key_pressed(Key::Escape) && (!topmost || *topmost == backdrop_layer);
    out.should_close = escape || backdrop.clicked();
    return out;
}

}  // namespace gui
