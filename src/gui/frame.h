// A painted box around content: fill, border, corner radius, margins and shadow.
#pragma once

#include <functional>

#include "gui/ui.h"

namespace gui {

struct Frame {
    Margin inner_margin;
    Margin outer_margin;
    CornerRadius corner_radius;
    Shadow shadow;
    Color fill;
    Stroke stroke;

    static Frame none() { return {}; }
    /// The frame of a group: a thin border and small margins.
    static Frame group(const Style& style);
    static Frame window(const Style& style);
    static Frame popup(const Style& style);
    static Frame menu(const Style& style);
    static Frame side_top_panel(const Style& style);
    static Frame central_panel(const Style& style);
    Frame& with_fill(Color c) {
        fill = c;
        return *this;
    }
    Frame& with_stroke(Stroke s) {
        stroke = s;
        return *this;
    }
    Frame& with_inner_margin(Margin m) {
        inner_margin = m;
        return *this;
    }
    Frame& with_outer_margin(Margin m) {
        outer_margin = m;
        return *this;
    }
    Frame& with_corner_radius(CornerRadius r) {
        corner_radius = r;
        return *this;
    }

    /// The shapes of the frame around a content rectangle.
    [[nodiscard]] Shape paint(Rect content_rect) const;
    /// Draws the content inside the frame; the frame is painted behind it once its size is known.
    InnerResponse<void> show(Ui& ui, const std::function<void(Ui&)>& body) const;
};

}  // namespace gui
