// The plan's controls: every timed non-note event that playback needs (sound changes, sound dynamics, written
// dynamic marks, hairpin ends, pedal values and the levels derived from them), collected along the play order in
// control order.
#pragma once

#include <set>
#include <vector>

#include "base/result.h"
#include "stavel/model/score.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/normalized_performance.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/options/performance_options.h"
#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/performed_control.h"
#include "stavel/performance/plan/plan_usage.h"

namespace stavel_performance::plan {

/// Fails only in strict mode: with the least pedal lifecycle fault, or when a derived level does not fit under the
/// Controls limit. A play order without occurrences has no controls at all.
[[nodiscard]] base::Result<std::vector<PerformedControl>, options::PerformanceCompileError> collect_controls(
    const stavel_model::score::Score& score, const NormalizedPerformance& normalized,
    const navigation::PlayOrder& play_order, const std::set<InstrumentId>& retained_instruments,
    const options::ResolvedPerformanceOptions& options, PlanUsage& usage, DiagnosticCollector& diagnostics,
    ResourceOverflowLedger& ledger);

}  // namespace stavel_performance::plan
