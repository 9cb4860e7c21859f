// A floor under the answer of a limited displacement question, read from the regions' boxes and vertices without
// building their sweeps. Where one region of a pair is an upright rectangle, the walk reads the rectangle's extent at
// every level inside it as its box, and the other region's extent at the levels it samples beside a vertex as
// holding that vertex; so the candidates there are known before the walk, and one of them may already lie so far
// beyond the limit that the walk could only answer that its answer does.
#pragma once

#include "stavel/layout/geometry/displacement_types.h"

namespace stavel_layout::shape {

class EngravingShape;

/// Whether `minimum_displacement_up_to(moving, obstacle, direction, clearance, limit)` answers that the move lies
/// beyond the limit, known from a pair of exact regions, one of them an upright rectangle, that asks for more than
/// the limit and the drift of the walk's merge together at a level the walk reads. False whenever the floor cannot
/// tell; the walk then answers.
[[nodiscard]] bool displacement_floor_beyond(const EngravingShape& moving, const EngravingShape& obstacle,
                                             MoveDirection direction, double clearance, double limit);

}  // namespace stavel_layout::shape
