// The vocabulary of the displacement queries: which way a shape moves, how approximation errors count, the answer.
#pragma once

#include <cstdint>

#include "stavel/layout/geometry/primitives.h"

namespace stavel_layout::shape {

/// The numeric values are part of the interface: vertical directions are computed from a side number by adding 2 or
/// by exclusive-or with 3, and values of 2 or more are vertical.
enum class MoveDirection : std::uint8_t {
    Left = 0,   // toward smaller x
    Right = 1,  // toward larger x
    Up = 2,     // toward smaller y
    Down = 3,   // toward larger y
};

[[nodiscard]] constexpr bool is_vertical(MoveDirection direction) {
    return static_cast<std::uint8_t>(direction) >= 2;
}

enum class DisplacementQueryPolicy : std::uint8_t {
    /// Both shapes' errors are added to the clearance and the world boxes gate the query first.
    WithApproximationError = 0,
    /// The flattened geometry is treated as exact and the world-box gate is skipped.
    IgnoreApproximationError = 1,
};

/// How far a shape must move along a direction, and where the deciding contact is: for a vertical move x is the level
/// and y the midpoint, before the move, between the two facing extremes there; for a horizontal move the reverse.
struct ShapeDisplacement {
    Point contact;
    double distance = 0.0;
    friend bool operator==(const ShapeDisplacement&, const ShapeDisplacement&) = default;
};

}  // namespace stavel_layout::shape
