#include "faderly/theme.h"

#include <algorithm>

namespace faderly::theme {

namespace {
/// Builds a colour from interpolated channels as an unmultiplied colour: alpha 0 is transparent, 255 keeps
/// the channels, anything else multiplies them by alpha (rounded to nearest).
gui::Color from_channels(int r, int g, int b, int a) {
    if (a == 0) {
        return {};
    }
    if (a == 255) {
        return gui::Color::rgb(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
    }
    auto m = [a](int c) { return gui::Color::multiply_byte(std::uint8_t(c), std::uint8_t(a)); };
    return gui::Color::premultiplied(m(r), m(g), m(b), std::uint8_t(a));
}
}  // namespace

bool DawTheme::is_light() const {
    return 0.299f * panel.r + 0.587f * panel.g + 0.114f * panel.b > 128.0f;
}

gui::Color lerp_color(gui::Color a, gui::Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto ch = [t](std::uint8_t x, std::uint8_t y) {
        float v = float(x) + (float(y) - float(x)) * t;
        return std::clamp(int(v), 0, 255);
    };
    return from_channels(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a));
}

gui::Color fade(gui::Color c, float factor) {
    factor = std::clamp(factor, 0.0f, 1.0f);
    int a = int(float(c.a) * factor);
    if (a == 0) {
        return {};
    }
    if (a == 255) {
        return gui::Color::premultiplied(c.r, c.g, c.b, 255);
    }
    auto m = [a](std::uint8_t x) { return gui::Color::multiply_byte(x, std::uint8_t(a)); };
    return gui::Color::premultiplied(m(c.r), m(c.g), m(c.b), std::uint8_t(a));
}

}  // namespace faderly::theme
