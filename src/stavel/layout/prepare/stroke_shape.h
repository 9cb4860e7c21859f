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

/// One straight stroke of `strokes_shape`.
struct Stroke {
    shape::Point from;
    shape::Point to;
};

/// The bands of `stroke_shape` of every stroke, of one thickness, as one shape whose components are the strokes in
/// order: the same to the bit as the shapes of the strokes combined, made without placing each stroke as a shape
/// of its own. Absent when any stroke has no band, or for no strokes.
[[nodiscard]] std::optional<shape::EngravingShape> strokes_shape(std::span<const Stroke> strokes, double thickness);

/// The filled convex polygon at the identity placement; absent when the points form none.
[[nodiscard]] std::optional<shape::EngravingShape> polygon_shape(shape::SharedList<shape::Point> points);

}  // namespace stavel_layout::prepare
