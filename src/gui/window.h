// Floating windows: movable framed areas with an optional title bar, kept open by the caller's flag.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gui/area.h"
#include "gui/frame.h"

namespace gui {

class Window {
  public:
    explicit Window(std::string title) : title_(std::move(title)) {}
    Window& id(Id id) {
        id_ = id;
        return *this;
    }
    /// The caller's open flag; the title bar's close key clears it.
    Window& open(bool* flag) {
        open_ = flag;
        return *this;
    }
    Window& title_bar(bool t) {
        title_bar_ = t;
        return *this;
    }
    Window& frame(Frame f) {
        frame_ = f;
        return *this;
    }
    Window& default_pos(Vec2 p) {
        default_pos_ = p;
        return *this;
    }
    Window& fixed_pos(Vec2 p) {
        fixed_pos_ = p;
        return *this;
    }
    Window& anchor(Align2 a, Vec2 offset) {
        anchor_ = std::pair{a, offset};
        return *this;
    }
    Window& default_width(float w) {
        default_width_ = w;
        return *this;
    }
    Window& fixed_width(float w) {
        fixed_width_ = w;
        return *this;
    }
    Window& movable(bool m) {
        movable_ = m;
        return *this;
    }
    Window& order(Order o) {
        order_ = o;
        return *this;
    }

    /// Nothing when the window is closed.
    std::optional<InnerResponse<void>> show(Context& ctx, const std::function<void(Ui&)>& body) const;

  private:
    std::string title_;
    std::optional<Id> id_;
    bool* open_ = nullptr;
    bool title_bar_ = true;
    std::optional<Frame> frame_;
    std::optional<Vec2> default_pos_;
    std::optional<Vec2> fixed_pos_;
    std::optional<std::pair<Align2, Vec2>> anchor_;
    std::optional<float> default_width_;
    std::optional<float> fixed_width_;
    bool movable_ = true;
    Order order_ = Order::Middle;
};

}  // namespace gui
