/*
 * Turns one lane disagreement into a warning placed at the source the caller passes in, with the
 * kept part's index attached to its code; which candidate won is decided before the call.
 */
#include "stavel/performance/plan/lane_conflict.h"

#include "stavel/performance/diagnostic_severity.h"

namespace stavel_performance::plan {

void push_lane_conflict(DiagnosticCollector& diagnostics, std::string_view lane, stavel_model::ratio::Ratio qstamp,
                        std::uint32_t kept_part, std::uint32_t conflicting_part, const SourceId& source) {
    push_plan_diagnostic(diagnostics, diagnostic_severity::kWarning, source,
                         diagnostic::LaneConflict{lane, qstamp, kept_part, conflicting_part},
                         DiagnosticCode::with_index(diagnostic_code::kRetainedPart, kept_part));
}

}  // namespace stavel_performance::plan
