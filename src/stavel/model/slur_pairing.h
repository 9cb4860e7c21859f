// How the slur marks of a part pair into slurs: one rule for the score's own checks and for the engraver, so a slur
// the page draws is never reported as broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stavel/model/curves.h"
#include "stavel/model/ratio.h"

namespace stavel_model::notation {

/// The order in which a note's slur marks are paired, as indexes into them: the marks that end a slur (stop and
/// continue) before those that only begin one, each in written order. A note that ends one slur and begins the next
/// with the same number may list the start first; taken in that order the start would replace the slur it ends and
/// then close on the note itself, and neither slur would be drawn.
[[nodiscard]] std::vector<std::size_t> slur_pairing_order(std::span<const SlurMark> marks);

/// One slur mark as pairing reads it: its note's part, voice and time, and the mark's number and phase.
struct SlurMarkEnd {
    std::size_t part = 0;
    std::uint8_t voice = 0;
    std::size_t measure = 0;
    ratio::Ratio onset;  ///< within the measure
    std::uint8_t number = 0;
    SpannerPhase phase{};
};

/// Pairs slur marks listed in time order, each note's marks in `slur_pairing_order`. A stop or continue closes the
/// slur its part, voice and number left open, a later start of the same three replacing an earlier one; a continue
/// then opens the next. A stop that finds none in its voice closes the start of its part and number that another
/// voice left without a stop before it, as a slur the score writes from one voice into another of its staff (a middle
/// voice's note slurred to the melody's next), unless another mark of that part and number comes between them. For
/// each mark, the index of the mark whose slur it closes; none where it closes nothing.
[[nodiscard]] std::vector<std::optional<std::size_t>> pair_slur_marks(std::span<const SlurMarkEnd> marks);

}  // namespace stavel_model::notation
