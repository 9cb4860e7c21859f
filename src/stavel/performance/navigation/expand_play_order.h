// Unrolls repeats, endings, da capo, dal segno, to coda, fine and forward-repeat instructions into the order in
// which the measures are performed, bounded so that even a score that loops forever yields a finite order.
#pragma once

#include "base/result.h"
#include "stavel/model/score.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/options/performance_options.h"

namespace stavel_performance::navigation {

/// The play order of a score. Without options no plan limit applies: diagnostics are unlimited and no index
/// entries are counted. Fails only when, under strict limits, the navigation needs more index entries or
/// produces more diagnostics than allowed.
[[nodiscard]] base::Result<PlayOrder, options::PerformanceCompileError> expand_play_order_impl(
    const stavel_model::score::Score& score, const options::ExpansionLimits& limits,
    const options::ResolvedPerformanceOptions* options);

}  // namespace stavel_performance::navigation
