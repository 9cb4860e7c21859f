// Settles cheaply where ink overlaps a shape of upright rectangles, such as the bands of a staff's lines: the exact
// overlap test of two regions builds a sweep of each, and most ink that meets a line fills it plainly.
#pragma once

#include <optional>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/prepared_collision.h"
#include "stavel/layout/geometry/scanline.h"

namespace stavel_layout::shape {

/// The lists that the test below keeps from one call to the next.
struct UprightRectangleScratch {
    std::vector<Interval> blocked;
    std::vector<Crossing> crossings;
};

/// The box of a region that is one upright rectangle: its four corners in turn, each step along a side.
[[nodiscard]] std::optional<Bounds> upright_rectangle(const PreparedCollisionRegion& region);

/// The box across the axis (y for a sweep along x, x for one along y) of a region that is one upright rectangle more
/// than 1e-7 long both ways: the extent that a walk along the axis reads at every level strictly inside it, to the bit,
/// since its two crossings there are the sides that run along the axis.
[[nodiscard]] std::optional<Interval> upright_rectangle_across(const PreparedCollisionRegion& region, Axis axis);

/// True where `ink.overlaps(rectangles)` is certainly true because a region of the ink fills, clear of its own edges,
/// a rectangle within an upright rectangle region of `rectangles` across the middle half of the height they share;
/// false where that does not settle it. It builds no sweep.
[[nodiscard]] bool certainly_overlaps_upright_rectangles(const EngravingShape& ink, const EngravingShape& rectangles,
                                                         UprightRectangleScratch& scratch);

}  // namespace stavel_layout::shape
