// Pairs the ties and slurs of the prepared notes into curves and gathers the notes the slur and tie solver must
// respect around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/model/curves.h"
#include "stavel/model/slur_pairing.h"

namespace stavel_layout::prepare {

/// The plan over the sorted onsets. Ties pair by part, voice, sounding pitch and number, so an enharmonic stop
/// pairs and another voice's note does not; slurs as `pair_slur_marks` pairs them. Empty when nothing pairs.
[[nodiscard]] PreparedCurvePlan plan_curves(std::span<const PreparedOnset> onsets);

/// The order in which a note's tie or slur marks are paired, as indexes into them: the marks that end a curve (stop
/// and continue) before those that only begin one, each in written order. A note that ends one curve and begins the
/// next with the same number may list the start first; taken in that order the start would replace the curve it ends
/// and then close on the note itself, and neither curve would be drawn.
[[nodiscard]] std::vector<std::size_t> pairing_order(std::span<const stavel_model::notation::TiedMark> marks);
[[nodiscard]] std::vector<std::size_t> pairing_order(std::span<const stavel_model::notation::SlurMark> marks);

/// Slurs pair by the model's rule, the one the score's own checks use.
using stavel_model::notation::pair_slur_marks;
using stavel_model::notation::SlurMarkEnd;

}  // namespace stavel_layout::prepare
