// An authored colour.
#pragma once

#include <cstdint>

namespace stavel_model::notation {

// Four 8-bit channels; a default value is opaque black, since only alpha starts at 255.
struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace stavel_model::notation
