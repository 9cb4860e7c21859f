// The notation stages every compile of the application runs: grace notes, arpeggios, tremolos and ornaments
// realized as the options ask, swing and the identity transforms applied, and the finished plan validated against
// an expectation rebuilt from the score.
#pragma once

#include <optional>

#include "stavel/performance/plan/notation_stages.h"
#include "stavel/performance/transforms/identity_transforms.h"

namespace stavel_performance::plan {

class PerformanceStages final : public NotationStages {
  public:
    [[nodiscard]] base::Result<MaterializedNotes, options::PerformanceCompileError> realize_notation(
        const RealizationContext& context, MaterializedNotes written) override;
    void apply_identity_transforms(const TransformContext& context, std::vector<PerformedNote>& notes) override;
    [[nodiscard]] Ratio required_tempo_map_end(Ratio qstamp) const override;
    [[nodiscard]] base::Result<void, options::PerformanceCompileError> restore_sub_nanosecond_conflicts(
        std::vector<PerformedNote>& notes, const tempo::TempoMap& tempo_map, DiagnosticCollector& diagnostics) override;
    [[nodiscard]] std::optional<options::compile_error::PlanInvariantViolation> validate_plan(
        const PerformancePlan& plan, const stavel_model::score::Score& score,
        const NormalizedPerformance& normalized) override;

  private:
    transforms::TransformSnapshot snapshot_;
};

}  // namespace stavel_performance::plan
