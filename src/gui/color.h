// Colours as the painter stores them: 8-bit sRGB channels with premultiplied alpha.
#pragma once

#include <cstdint>

namespace gui {

/// A premultiplied RGBA colour: red, green and blue are already multiplied by alpha.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    /// An opaque colour.
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    /// An opaque colour from 0xRRGGBB.
    static constexpr Color hex(std::uint32_t rgb) {
        return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
    }
    /// Channels as stored: the caller has premultiplied them already.
    static constexpr Color premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return {r, g, b, a};
    }
    /// Straight-alpha channels, multiplied here (rounded to nearest).
    static constexpr Color unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        if (a == 255) {
            return {r, g, b, 255};
        }
        if (a == 0) {
            return {};
        }
        return {multiply_byte(r, a), multiply_byte(g, a), multiply_byte(b, a), a};
    }
    /// White with the given alpha, premultiplied.
    static constexpr Color white_alpha(std::uint8_t a) { return {a, a, a, a}; }
    /// Black with the given alpha.
    static constexpr Color black_alpha(std::uint8_t a) { return {0, 0, 0, a}; }
    static constexpr Color transparent() { return {}; }
    static constexpr Color white() { return {255, 255, 255, 255}; }
    static constexpr Color black() { return {0, 0, 0, 255}; }

    /// x·a/255 rounded to nearest, in integers.
    static constexpr std::uint8_t multiply_byte(std::uint8_t x, std::uint8_t a) {
        unsigned v = unsigned(x) * a + 128;
        return std::uint8_t((v + (v >> 8)) >> 8);
    }

    [[nodiscard]] constexpr bool is_transparent() const { return r == 0 && g == 0 && b == 0 && a == 0; }
    /// Every channel, alpha included, scaled by `factor` (0..1): the colour at that opacity.
    [[nodiscard]] Color gamma_multiply(float factor) const;
    /// The same colour made opaque (channels un-premultiplied).
    [[nodiscard]] Color to_opaque() const;

    constexpr bool operator==(const Color&) const = default;
};

/// A colour as floats, premultiplied, 0..1 per channel; what the renderer's vertices carry.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};
[[nodiscard]] Rgba to_rgba(Color c);

}  // namespace gui
