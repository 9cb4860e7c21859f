// A floating layer placed anywhere over the window: the base of windows, popups, menus and tooltips.
#pragma once

#include <functional>
#include <optional>

#include "gui/ui.h"

namespace gui {

class Area {
  public:
    explicit Area(Id id) : id_(id) {}
    Area& order(Order o) {
        order_ = o;
        return *this;
    }
    /// Places the area at this position every frame.
    Area& fixed_pos(Vec2 p) {
        fixed_pos_ = p;
        return *this;
    }
    /// Places it at this position until the user moves it.
    Area& default_pos(Vec2 p) {
        default_pos_ = p;
        return *this;
    }
    Area& movable(bool m) {
        movable_ = m;
        return *this;
    }
    Area& interactable(bool i) {
        interactable_ = i;
        return *this;
    }
    /// Keeps the area inside the screen.
    Area& constrain(bool c) {
        constrain_ = c;
        return *this;
    }
    Area& default_width(float w) {
        default_width_ = w;
        return *this;
    }
    Area& layout(Layout l) {
        layout_ = l;
        return *this;
    }
    Area& sizing_pass(bool s) {
        sizing_pass_ = s;
        return *this;
    }

    [[nodiscard]] LayerId layer() const { return {order_, id_}; }
    InnerResponse<void> show(Context& ctx, const std::function<void(Ui&)>& body) const;

    /// The size the area had at its last frame, if it was shown.
    [[nodiscard]] static std::optional<Rect> last_rect(const Context& ctx, Id id);

  private:
    Id id_;
    Order order_ = Order::Middle;
    std::optional<Vec2> fixed_pos_;
    std::optional<Vec2> default_pos_;
    bool movable_ = false;
    bool interactable_ = true;
    bool constrain_ = true;
    std::optional<float> default_width_;
    Layout layout_;
    bool sizing_pass_ = false;
};

}  // namespace gui
