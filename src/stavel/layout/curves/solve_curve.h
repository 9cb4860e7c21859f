// The one entry of the slur and tie solver: the shape search on one curve piece, then two reviews of its answer, a
// flatter retry for a slur whose arch rises steeply above both ends, and a tighter search for a long slur piece
// that stayed uncertified.
#pragma once

#include <optional>
#include <span>

#include "stavel/layout/curves/shape_search.h"

namespace stavel_layout::curves {

/// With `first_search`, also what the first shape search found over its pairs.
[[nodiscard]] std::optional<CurveSolution> solve_curve(const CurveInput& input,
                                                       std::span<const CurveObstacle> obstacles,
                                                       const EngravingDefaults& defaults, const LayoutStyle& style,
                                                       CurveSearchSummary* first_search = nullptr);

}  // namespace stavel_layout::curves
