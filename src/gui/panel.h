// Panels that take a side of the window (or of the space left), and the central panel that fills the rest.
#pragma once

#include <functional>
#include <optional>

#include "gui/frame.h"
#include "gui/ui.h"

namespace gui {

enum class PanelSide : std::uint8_t { Left, Right, Top, Bottom };

class SidePanel {
  public:
    SidePanel(PanelSide side, Id id) : side_(side), id_(id) {}
    static SidePanel left(std::string_view id) { return {PanelSide::Left, Id::of(id)}; }
    static SidePanel right(std::string_view id) { return {PanelSide::Right, Id::of(id)}; }
    static SidePanel top(std::string_view id) { return {PanelSide::Top, Id::of(id)}; }
    static SidePanel bottom(std::string_view id) { return {PanelSide::Bottom, Id::of(id)}; }
    /// Width of a left or right panel, height of a top or bottom one.
    SidePanel& exact_size(float s) {
        exact_ = s;
        return *this;
    }
    SidePanel& resizable(bool r) {
        resizable_ = r;
        return *this;
    }
    SidePanel& size_range(float lo, float hi) {
        min_ = lo;
        max_ = hi;
        return *this;
    }
    SidePanel& frame(Frame f) {
        frame_ = f;
        return *this;
    }
    SidePanel& show_separator_line(bool s) {
        separator_ = s;
        return *this;
    }

    /// Takes its side of the context's available rectangle.
    InnerResponse<void> show(Context& ctx, const std::function<void(Ui&)>& body) const;
    /// Takes its side of a region's remaining space.
    InnerResponse<void> show_inside(Ui& ui, const std::function<void(Ui&)>& body) const;

  private:
    InnerResponse<void> show_in_rect(Context& ctx, LayerId layer, Rect available, Rect clip,
                                     const std::function<void(Ui&)>& body, Rect* remaining) const;
    PanelSide side_;
    Id id_;
    std::optional<float> exact_;
    float default_ = 200;
    bool resizable_ = false;
    float min_ = 24;
    float max_ = std::numeric_limits<float>::infinity();
    std::optional<Frame> frame_;
    bool separator_ = true;
};

class CentralPanel {
  public:
    CentralPanel& frame(Frame f) {
        frame_ = f;
        return *this;
    }
    InnerResponse<void> show(Context& ctx, const std::function<void(Ui&)>& body) const;
    InnerResponse<void> show_inside(Ui& ui, const std::function<void(Ui&)>& body) const;

  private:
    std::optional<Frame> frame_;
};

}  // namespace gui
