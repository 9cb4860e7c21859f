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

/// One slur mark as pairing reads it: its note's part, voice and time, and the mark's number and phase.
struct SlurMarkEnd {
    std::size_t part = 0;
    std::uint8_t voice = 0;
    std::size_t measure = 0;
    Ratio onset;  ///< within the measure
    std::uint8_t number = 0;
    stavel_model::notation::SpannerPhase phase{};
};

/// Pairs slur marks listed in time order, each note's marks in `pairing_order`. A stop or continue closes the slur
/// its part, voice and number left open, a later start of the same three replacing an earlier one; a continue then
/// opens the next. A stop that finds none in its voice closes the start of its part and number that another voice
/// left without a stop before it, as a slur the score writes from one voice into another of its staff (a middle
/// voice's note slurred to the melody's next), unless another mark of that part and number comes between them. For
/// each mark, the index of the mark whose slur it closes; none where it closes nothing.
[[nodiscard]] std::vector<std::optional<std::size_t>> pair_slur_marks(std::span<const SlurMarkEnd> marks);

}  // namespace stavel_layout::prepare
