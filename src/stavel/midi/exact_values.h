// Exact integer arithmetic on ratios shared by the MIDI stages: wide products and the seven-bit value scales,
// always rounding half up.
#pragma once

#include <cstdint>

#include "stavel/model/ratio.h"

namespace stavel_midi {

__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

/// n / d rounded half up (towards the later integer); d must be positive.
[[nodiscard]] constexpr Int128 round_half_up(Int128 n, Int128 d) {
    Int128 q = n / d;
    Int128 r = n % d;
    if (r < 0) {
        r += d;
        --q;
    }
    return 2 * r >= d ? q + 1 : q;
}

/// round(127 x clamp(x, low, high) shifted by `offset` over `span`), exact; a denominator below 1 gives 0.
[[nodiscard]] constexpr std::uint8_t seven_bit_scale(const stavel_model::ratio::Ratio& x, std::int64_t low,
                                                     std::int64_t high, std::int64_t offset, std::int64_t span) {
    if (x.den < 1) {
        return 0;
    }
    Int128 n = x.num;
    const Int128 d = x.den;
    if (n < Int128{low} * d) {
        n = Int128{low} * d;
    }
    if (n > Int128{high} * d) {
        n = Int128{high} * d;
    }
    return static_cast<std::uint8_t>(round_half_up(127 * (n + Int128{offset} * d), d * span));
}

/// A volume percentage 0 to 100.
[[nodiscard]] constexpr std::uint8_t volume_value(const stavel_model::ratio::Ratio& percent) {
    return seven_bit_scale(percent, 0, 100, 0, 100);
}
/// A pan in degrees of azimuth: -90 hard left, 0 centre, 90 hard right. A stereo pair cannot place a sound behind
/// the listener, so a direction behind is mirrored to the front (135 plays as 45, 180 as the centre).
[[nodiscard]] constexpr std::uint8_t pan_value(const stavel_model::ratio::Ratio& degrees) {
    if (degrees.den < 1) {
        return 0;
    }
    const Int128 d = degrees.den;
    Int128 n = degrees.num;
    n = n < -180 * d ? -180 * d : (n > 180 * d ? 180 * d : n);
    if (n > 90 * d) {
        n = 180 * d - n;
    } else if (n < -90 * d) {
        n = -180 * d - n;
    }
    return static_cast<std::uint8_t>(round_half_up(127 * (n + 90 * d), 180 * d));
}
/// A level or pedal depth, 0 to 1.
[[nodiscard]] constexpr std::uint8_t level_value(const stavel_model::ratio::Ratio& level) {
    return seven_bit_scale(level, 0, 1, 0, 1);
}

}  // namespace stavel_midi
