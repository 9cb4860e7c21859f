// Which measures a multimeasure rest stands for without a bar of their own. The rest is drawn in the bar of the
// measure that starts it; the measures after it that it counts keep their time but take no room, no barline and no
// rest of their own.
#pragma once

#include <vector>

#include "stavel/layout/spacing/prepared_measure.h"
#include "stavel/model/score.h"

namespace stavel_layout::spacing {

/// One flag per measure of the score: set where the measure lies inside the multimeasure rest an earlier measure
/// starts, on every staff of every part. A measure that starts a rest of its own is drawn.
[[nodiscard]] std::vector<bool> measures_under_multirest(const stavel_model::score::Score& score);

/// A solved measure as a multimeasure rest leaves it: no room and nothing to stretch, every column at its start.
[[nodiscard]] MeasureX collapsed_under_multirest(MeasureX solved);

}  // namespace stavel_layout::spacing
