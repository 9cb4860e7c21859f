// The IEEE 754 total order of doubles as a "less", and bit identity, which tells -0 from +0 where the total order
// is not enough for deduplication.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "base/checked.h"

namespace stavel_layout::shape {

/// The same order as `base::total_order`, compared as integers: a negative double's magnitude bits are flipped so
/// that its key falls as the magnitude grows, which keeps this "less" cheap enough to inline into sorts.
[[nodiscard]] inline bool total_less(double a, double b) {
    const auto key = [](double v) {
        const auto bits = std::bit_cast<std::int64_t>(v);
        return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
    };
    return key(a) < key(b);
}

[[nodiscard]] inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace stavel_layout::shape
