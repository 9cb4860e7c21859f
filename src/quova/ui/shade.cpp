#include "quova/ui/shade.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quova_ui::shade {

gui::Color scaled(gui::Color c, float k) {
    auto f = [k](std::uint8_t x) { return std::uint8_t(std::min(255.0f, std::round(float(x) * k))); };
    return gui::Color::premultiplied(f(c.r), f(c.g), f(c.b), f(c.a));
}

}  // namespace quova_ui::shade
