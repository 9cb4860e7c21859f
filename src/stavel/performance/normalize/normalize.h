// The first stage of every performance compile: the score normalized for playback. Instruments get their MIDI
// addresses, written notes their exact sounding pitches and tie chains, members and ties the passes they sound on,
// and the events that later become controls a timeline; sorted index lists make every later question a binary
// search.
#pragma once

#include "base/result.h"
#include "stavel/model/score.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/normalized_performance.h"
#include "stavel/performance/options/performance_options.h"

namespace stavel_performance::normalize {

/// Without options nothing is bounded and nothing is strict. Fails only under strict limits, with the first
/// exceeded resource; every problem of the score becomes a diagnostic.
[[nodiscard]] base::Result<NormalizedPerformance, options::PerformanceCompileError> normalize_impl(
    const stavel_model::score::Score& score, const stavel_model::identity::ScoreRevisionId& revision,
    const options::ResolvedPerformanceOptions* options);

}  // namespace stavel_performance::normalize
