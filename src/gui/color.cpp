/*
 * Scales a stored colour to a lower opacity, undoes its premultiplication and converts it to
 * floats.
 */
#include "gui/color.h"

#include <algorithm>
#include <cmath>

namespace gui {

Color Color::gamma_multiply(float factor) const {
    factor = std::clamp(factor, 0.0f, 1.0f);
    auto scale = [factor](std::uint8_t c) { return std::uint8_t(std::lround(float(c) * factor)); };
    return {scale(r), scale(g), scale(b), scale(a)};
}

Color Color::to_opaque() const {
    if (a == 255 || a == 0) {
        return {r, g, b, 255};
    }
    auto un = [this](std::uint8_t c) {
        // A channel above its alpha, such as 200 at alpha 100, would come out as 510, so it is
        // capped.
        return std::uint8_t(std::min(255L, std::lround(float(c) * 255.0f / float(a))));
    };
    return {un(r), un(g), un(b), 255};
}

Rgba to_rgba(Color c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

}  // namespace gui
