// The markers: rehearsal marks, expression texts written as words and the navigation marks of sound elements, on
// the unrolled timeline. At one position and occurrence each lane (a kind of mark) belongs to the lowest part
// that writes it; expression texts are kept from every part.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "stavel/model/score.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/plan_usage.h"
#include "stavel/performance/plan/timeline_points.h"

namespace stavel_performance::plan {

/// The markers in (qstamp, occurrence, lane name, part, event, ordinal) order; `limit` bounds both the owner
/// decisions and the markers. Never fails; an overflow is recorded in the ledger.
[[nodiscard]] std::vector<PerformanceMarker> collect_markers(const stavel_model::score::Score& score,
                                                             const navigation::PlayOrder& play_order,
                                                             std::uint32_t limit, bool strict, PlanUsage& usage,
                                                             DiagnosticCollector& diagnostics,
                                                             ResourceOverflowLedger& ledger);

/// The name of the marker's lane, which orders the markers of one position and occurrence: "rehearsal",
/// "expression", or the navigation mark's own ("da-capo", "segno", "fine", ...).
[[nodiscard]] std::string_view lane_name(const PerformanceMarkerKind& kind);

}  // namespace stavel_performance::plan
