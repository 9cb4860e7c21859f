// The ink of straight strokes and convex polygons drawn by layout itself: stems, ledger lines, beams.
#pragma once

#include <optional>
#include <span>

#include "stavel/layout/geometry/engraving_shape.h"

namespace stavel_layout::prepare {

/// The band of the given thickness around the segment, corners from + n, to + n, to − n, from − n with n the
/// segment's left-hand normal of half the thickness; absent for a segment no longer than the double-precision
/// epsilon or not finite.
[[nodiscard]] std::optional<shape::EngravingShape> stroke_shape(shape::Point from, shape::Point to, double thickness);

/// The filled convex polygon at the identity placement; absent when the points form none.
[[nodiscard]] std::optional<shape::EngravingShape> polygon_shape(shape::SharedList<shape::Point> points);

}  // namespace stavel_layout::prepare
