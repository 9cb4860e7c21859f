/*
 * Lays out a floating window from the options stored in Window. Placement and id go to an Area,
 * which hosts a Frame, which in turn holds the title row and then the caller's body. The caller's
 * open flag is read at the start and cleared by a click on the close button, so the body still
 * runs in that call and the window disappears from the next one.
 */
#include "gui/window.h"

#include "gui/widgets.h"

namespace gui {

std::optional<InnerResponse<void>> Window::show(Context& ctx, const std::function<void(Ui&)>& body) const {
    if (open_ && !*open_) {
        return std::nullopt;
    }
    // Windows with equal titles share an id unless one is set explicitly.
    Id id = id_.value_or(Id::of(title_));
    const Style& style = *ctx.style();
    Frame frame = frame_.value_or(Frame::window(style));
    Area area(id);
    area.order(order_).movable(movable_ && !fixed_pos_);
    Rect screen = ctx.screen_rect();
    if (fixed_pos_) {
        area.fixed_pos(*fixed_pos_);
    } else if (anchor_) {
        // Anchoring needs a size before layout, so the last known rectangle supplies it; without
        // one, the zero size puts the top-left corner at the anchor point.
        auto last = Area::last_rect(ctx, id);
        Vec2 size = last ? last->size() : Vec2{};
        Vec2 at = screen.anchor(anchor_->first) + anchor_->second;
        area.fixed_pos(Rect::from_anchor(at, anchor_->first, size).min);
    } else {
        area.default_pos(default_pos_.value_or(Vec2{screen.left() + 32, screen.top() + 32}));
    }
    std::string title = title_;
    bool* open = open_;
    bool title_bar = title_bar_;
    // A fixed width wins over a default one.
    std::optional<float> width = fixed_width_ ? fixed_width_ : default_width_;
    auto shown = area.show(ctx, [&](Ui& ui) {
        frame.show(ui, [&](Ui& inner) {
            if (width) {
                inner.set_width(*width);
            }
            if (title_bar) {
                inner.horizontal([&](Ui& row) {
                    row.add(Label(title).strong().extend().selectable(false));
                    if (open) {
                        row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& right) {
                            Response x = right.add(Button("\u00d7").frame(false));
                            if (x.clicked()) {
                                *open = false;
                            }
                        });
                    }
                });
                inner.separator();
            }
            body(inner);
        });
    });
    auto r = shown.response;
    r.widget_info(WidgetInfo::labeled(WidgetRole::Window, true, title_));
    return shown;
}

}  // namespace gui
