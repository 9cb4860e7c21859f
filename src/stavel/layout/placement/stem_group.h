// The key under which score preparation records the stem direction chosen for one voice at one onset, so that
// placement and the scene agree with the chord solver.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

#include "stavel/model/ratio.h"

namespace stavel_layout::placed {

struct StemGroupKey {
    std::size_t part = 0;
    std::size_t measure = 0;
    std::uint8_t staff = 0;  ///< within the part, from 0
    std::uint8_t voice = 0;
    stavel_model::ratio::Ratio position;
    bool grace = false;
    friend constexpr auto operator<=>(const StemGroupKey&, const StemGroupKey&) = default;
};

}  // namespace stavel_layout::placed
