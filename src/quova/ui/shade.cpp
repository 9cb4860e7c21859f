#include "quova/ui/shade.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quova_ui::shade {

gui::Color scaled(gui::Color c, float k) {
    auto f = [k](std::uint8_t x) { return std::uint8_t(std::min(255.0f, std::round(float(x) * k))); };
    return gui::Color::premultiplied(f(c.r), f(c.g), f(c.b), f(c.a));
}

bool panel_is_light(const theme::Theme& t) {
    // Rec. 601 luma of the panel colour, above the middle of the byte range.
    return 0.299f * t.panel.r + 0.587f * t.panel.g + 0.114f * t.panel.b > 128;
}

}  // namespace quova_ui::shade
