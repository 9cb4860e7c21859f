// The IEEE 754 total order of doubles as a "less", and bit identity, which tells -0 from +0 where the total order
// is not enough for deduplication.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "base/checked.h"

namespace stavel_layout::shape {

/// The integer whose order is the total order of doubles: a negative double's magnitude bits are flipped so that its
/// key falls as the magnitude grows. One key for each bit pattern, so equal keys are `same_bits`; the flip is its own
/// inverse, so `from_total_order_key` gives the double back.
[[nodiscard]] inline std::int64_t total_order_key(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

[[nodiscard]] inline double from_total_order_key(std::int64_t key) {
    return std::bit_cast<double>(key < 0 ? key ^ std::numeric_limits<std::int64_t>::max() : key);
}

/// The same order as `base::total_order`, compared as integers, which keeps this "less" cheap enough to inline into
/// sorts.
[[nodiscard]] inline bool total_less(double a, double b) {
    return total_order_key(a) < total_order_key(b);
}

[[nodiscard]] inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace stavel_layout::shape
