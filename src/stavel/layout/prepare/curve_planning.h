// Pairs the ties and slurs of the prepared notes into curves and gathers the notes the slur and tie solver must
// respect around them.
#pragma once

#include <span>

#include "stavel/layout/prepare/prepared_score.h"

namespace stavel_layout::prepare {

/// The plan over the sorted onsets. Ties pair by part, voice, sounding pitch and number, so an enharmonic stop
/// pairs and another voice's note does not; slurs by part, voice and number. Empty when nothing pairs.
[[nodiscard]] PreparedCurvePlan plan_curves(std::span<const PreparedOnset> onsets);

}  // namespace stavel_layout::prepare
