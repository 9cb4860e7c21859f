// The IEEE 754 total order of doubles as a "less", and bit identity, which tells -0 from +0 where the total order
// is not enough for deduplication.
#pragma once

#include <bit>
#include <cstdint>

#include "base/checked.h"

namespace stavel_layout::shape {

[[nodiscard]] inline bool total_less(double a, double b) {
    return base::total_order(a, b) < 0;
}

[[nodiscard]] inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace stavel_layout::shape
