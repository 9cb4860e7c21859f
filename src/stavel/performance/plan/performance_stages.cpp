/*
 * Forwards each stage to the realization, transform and validation code, and carries the snapshot
 * that links the transform steps. Applying the transforms fills it, the tempo map end is computed
 * from it, and restoring conflicts uses it up, so those calls must come in that order.
 */
#include "stavel/performance/plan/performance_stages.h"

#include "stavel/performance/realization/realize_notation.h"
#include "stavel/performance/validation/validate_plan.h"

namespace stavel_performance::plan {

base::Result<MaterializedNotes, options::PerformanceCompileError> PerformanceStages::realize_notation(
    const RealizationContext& context, MaterializedNotes written) {
    return realization::realize_notation(context, std::move(written));
}

void PerformanceStages::apply_identity_transforms(const TransformContext& context, std::vector<PerformedNote>& notes) {
    snapshot_ = transforms::apply_identity_transforms(context, notes);
}

Ratio PerformanceStages::required_tempo_map_end(Ratio qstamp) const {
    return snapshot_.required_tempo_map_end(qstamp);
}

base::Result<void, options::PerformanceCompileError> PerformanceStages::restore_sub_nanosecond_conflicts(
    std::vector<PerformedNote>& notes, const tempo::TempoMap& tempo_map, DiagnosticCollector& diagnostics) {
    // The result is held in a local so that the snapshot can be cleared before returning, on
    // failure as well as success. A later compile then starts without the previous one's state.
    auto restored = transforms::restore_sub_nanosecond_conflicts(notes, tempo_map, snapshot_, diagnostics);
    snapshot_ = {};
    return restored;
}

std::optional<options::compile_error::PlanInvariantViolation> PerformanceStages::validate_plan(
    const PerformancePlan& plan, const stavel_model::score::Score& score, const NormalizedPerformance& normalized) {
    return validation::validate_plan_with_normalized(plan, score, normalized);
}

}  // namespace stavel_performance::plan
