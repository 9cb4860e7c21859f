// A slur over tuplets of its own notes lies on the notes, and their numbers stand beyond it, as a bracket would:
// arched over a number the slur reads as the tuplet's own bracket, or hides the number under it. These find the
// numbers a slur is shaped without and how far each then moves to stand clear of it.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/curves/curve_nodes.h"
#include "stavel/layout/curves/shape_search.h"

namespace stavel_layout::curves {

/// A tuplet number or bracket moved to stand beyond a slur, by `dy` (y grows downward).
struct TupletLift {
    ObjectId tuplet;
    double dy = 0.0;
};

/// The tuplet numbers and brackets of the slur's own voice among `obstacles` that stand on its side of the line
/// through its two heads, within its span (its first candidates and heads, widened by half a space).
[[nodiscard]] std::vector<ObjectId> own_tuplets_in_span(std::span<const scene::PlacedObject> objects,
                                                        const CurveSceneNode& start, const CurveSceneNode& end,
                                                        const CurveInput& input,
                                                        std::span<const CurveObstacle> obstacles);

/// The lift of each of `tuplets` that the shaped slur meets, clear of it by the slur clearance; none when the slur
/// passes over one of them, or a lifted number would come within half the segment padding of other ink in `around`.
[[nodiscard]] std::optional<std::vector<TupletLift>> lift_tuplets_beyond(
    std::span<const scene::PlacedObject> objects, const CurveSolution& slur, const CurveInput& input,
    std::span<const ObjectId> tuplets, std::span<const CurveObstacle> around, const LayoutStyle& style);

}  // namespace stavel_layout::curves
