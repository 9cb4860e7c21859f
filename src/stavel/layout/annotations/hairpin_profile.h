// The drawn edges of a hairpin segment: filled quadrilaterals along each edge, one for a solid edge, a row of them
// for a dashed or dotted one.
#pragma once

#include <vector>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/model/common_values.h"

namespace stavel_layout::annotations {

using shape::Point;
using shape::SharedList;

/// At most this many dashes are drawn along one edge; a pattern that would need more is widened to fit.
inline constexpr std::size_t kMaximumDashesPerEdge = 4096;

/// The dashes of the straight edge from `from` to `to`, each a rectangle of width `thickness` centred on the edge,
/// listed a + n, b + n, b - n, a - n. A solid edge, or a pattern without a gap, is one rectangle over the whole edge.
[[nodiscard]] std::vector<SharedList<Point>> edge_profiles(const stavel_model::notation::LineStyle& line, Point from,
                                                           Point to, double thickness);

/// The upper edge's dashes, then the lower edge's, of a hairpin segment from `start` to `end` whose edges lie the
/// openings apart at either end. Empty unless the end lies right of the start and the thickness is positive.
[[nodiscard]] std::vector<SharedList<Point>> hairpin_profiles(const stavel_model::notation::LineStyle& line,
                                                              Point start, Point end, double start_opening,
                                                              double end_opening, double thickness);

}  // namespace stavel_layout::annotations
