// When each measure starts and ends in milliseconds under the score's tempo marks.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/style/layout_style.h"
#include "stavel/model/common_values.h"
#include "stavel/model/ratio.h"
#include "stavel/model/score.h"

namespace stavel_layout::attributes {

/// A tempo change found in the score.
struct TempoAnchor {
    std::size_t measure = 0;
    stavel_model::ratio::Ratio offset;  ///< whole notes, as written
    double bpm = 0.0;
    stavel_model::music::NoteBase beat_unit = stavel_model::music::NoteBase::Quarter;
};

/// The start and end of a measure in milliseconds.
using MeasureTiming = std::pair<double, double>;

/// The usable tempo marks of the score (a finite, positive number of beats per minute), by position; at one
/// position the first in part order, then event order, wins.
[[nodiscard]] std::vector<TempoAnchor> tempo_anchors(const stavel_model::score::Score& score);

/// One timing per measure length (whole notes). The first measure starts at 0 and each ends where the next starts;
/// the style's default tempo, in quarter notes, holds until the first tempo mark, and a tempo carries on across
/// barlines. A mark written past a measure's end takes effect at the end.
[[nodiscard]] std::vector<MeasureTiming> measure_timings(const stavel_model::score::Score& score,
                                                         std::span<const stavel_model::ratio::Ratio> measure_lengths,
                                                         const style::LayoutStyle& style);

}  // namespace stavel_layout::attributes
