// The meter points: the written time signatures on the unrolled timeline, one per position and occurrence, the
// lowest part's where parts disagree.
#pragma once

#include <cstdint>
#include <vector>

#include "stavel/model/score.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/plan_usage.h"
#include "stavel/performance/plan/timeline_points.h"

namespace stavel_performance::plan {

/// The points in (qstamp, occurrence) order, at most `limit` of them. A point stays in the occurrence in which its
/// event was met, even at that occurrence's very end. Never fails; an overflow is recorded in the ledger.
[[nodiscard]] std::vector<MeterPoint> collect_meter(const stavel_model::score::Score& score,
                                                    const navigation::PlayOrder& play_order, std::uint32_t limit,
                                                    bool strict, PlanUsage& usage, DiagnosticCollector& diagnostics,
                                                    ResourceOverflowLedger& ledger);

}  // namespace stavel_performance::plan
