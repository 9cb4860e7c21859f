// The beat grid of a score and the lookup that places a position on any ascending grid.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/score/musicxml/document.h"
#include "quova/virtuoso/score/score_error.h"

namespace quova_virtuoso::score::positions {

/// A measure may hold at most this many grid beats; past it the meter or the measure's length is not music.
inline constexpr double max_beats_per_measure = 4096.0;

/// Index of the last value not greater than x (the last of a run of equal values); 0 for an empty or one-value
/// list and for an x below the first value.
[[nodiscard]] std::size_t binary_index(std::span<const double> values, double x);

/// The beat grid, in divisions, of the first part's measures under the given time signatures. Sets `implicit` on
/// every measure whose length differs from its time signature's.
[[nodiscard]] base::Result<std::vector<double>, ScoreError> beat_positions(
    musicxml::Document& document, std::span<const musicxml::TimeSignature> time_signatures);

}  // namespace quova_virtuoso::score::positions
