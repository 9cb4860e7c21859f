// The tempo points: where on the unrolled timeline the tempo is set and to what. One point per position and
// occurrence; where several parts set a tempo there, the lowest part wins and a differing one is reported.
#pragma once

#include <cstdint>
#include <vector>

#include "stavel/model/score.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/options/performance_options.h"
#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/plan_usage.h"
#include "stavel/performance/plan/timeline_points.h"

namespace stavel_performance::plan {

/// The points in (qstamp, occurrence) order, at most `limit` of them: those with the smallest keys. A direction
/// at the very end of its occurrence opens the next one. Never fails; an overflow is recorded in the ledger.
[[nodiscard]] std::vector<TempoPoint> collect_tempo(const stavel_model::score::Score& score,
                                                    const navigation::PlayOrder& play_order, std::uint32_t limit,
                                                    bool strict, PlanUsage& usage, DiagnosticCollector& diagnostics,
                                                    ResourceOverflowLedger& ledger);

/// What `collect_tempo` gives a compile with these options, its findings discarded: for plan validation.
[[nodiscard]] std::vector<TempoPoint> expected_tempo_for_validation(const stavel_model::score::Score& score,
                                                                    const navigation::PlayOrder& play_order,
                                                                    const options::ResolvedPerformanceOptions& options);

}  // namespace stavel_performance::plan
