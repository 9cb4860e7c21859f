// Settles cheaply where ink overlaps a shape of upright rectangles, such as the bands of a staff's lines: the exact
// overlap test of two regions builds a sweep of each, and most ink that meets a line fills it plainly.
#pragma once

#include <array>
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

/// An upright rectangle as its sweep along an axis holds it: its two ends along the axis, the sweep's only levels, and
/// the box across the axis, where its two sides along the axis cross every level between the ends.
struct SweptRectangle {
    std::array<double, 2> ends;  // ascending
    Interval across;

    /// The extent a cursor over the sweep reads at the one level: `across` where the sides are active (from the
    /// first end up to, not at, the last) or the level is an end to the bit, none elsewhere.
    [[nodiscard]] std::optional<Interval> extent_at(double level) const;
};

/// The rectangle of `upright_rectangle_across` as its sweep along the axis holds it, to the bit: where every corner
/// lies on the box to the bit and no side across the axis lies at 0, whose crossings could come out as a zero of the
/// other sign. Lets a question read the rectangle without building its sweep.
[[nodiscard]] std::optional<SweptRectangle> swept_rectangle(const PreparedCollisionRegion& region, Axis axis);

/// True where `ink.overlaps(rectangles)` is certainly true because a region of the ink fills, clear of its own edges,
/// a rectangle within an upright rectangle region of `rectangles` across the middle half of the height they share;
/// false where that does not settle it. It builds no sweep.
[[nodiscard]] bool certainly_overlaps_upright_rectangles(const EngravingShape& ink, const EngravingShape& rectangles,
                                                         UprightRectangleScratch& scratch);

}  // namespace stavel_layout::shape
