// Where notation realization, the timing and velocity transforms and plan validation join the compile: the driver
// calls these at fixed points, one instance per compile. `WrittenNotesOnly` plays the written notes as they
// stand: nothing realized, nothing moved, nothing checked.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "base/result.h"
#include "stavel/model/score.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/normalized_performance.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/options/performance_options.h"
#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/note_materialization.h"
#include "stavel/performance/plan/performance_plan.h"
#include "stavel/performance/plan/prepared_input.h"
#include "stavel/performance/tempo/tempo_map.h"

namespace stavel_performance::plan {

/// What realization reads besides the written notes.
struct RealizationContext {
    const stavel_model::score::Score& score;
    const PreparedInputIndex& input;
    const navigation::PlayOrder& play_order;
    const std::set<InstrumentId>& instruments;  ///< those kept for the plan
    const options::ResolvedPerformanceOptions& options;
    std::uint64_t index_entries = 0;  ///< the plan's index entries so far
    DiagnosticCollector& diagnostics;
    ResourceOverflowLedger& ledger;
};

/// What the transforms read besides the notes they move.
struct TransformContext {
    const stavel_model::identity::ScoreRevisionId& revision;
    std::span<const navigation::MeasureOccurrence> occurrences;
    std::span<const PerformedControl> controls;
    std::span<const TempoPoint> tempo_points;
    const options::ResolvedPerformanceOptions& options;
    DiagnosticCollector& diagnostics;
};

class NotationStages {
  public:
    virtual ~NotationStages() = default;

    /// The written notes with grace notes, ornaments, tremolos and arpeggios realized, in the full note order.
    [[nodiscard]] virtual base::Result<MaterializedNotes, options::PerformanceCompileError> realize_notation(
        const RealizationContext& context, MaterializedNotes written) = 0;

    /// Moves and reshapes the notes in place; remembers what it needs for the two calls below.
    virtual void apply_identity_transforms(const TransformContext& context, std::vector<PerformedNote>& notes) = 0;

    /// How far the tempo map must reach when the notes reach `qstamp`: also past the notes' times before the
    /// transforms, which the repair below may give back.
    [[nodiscard]] virtual Ratio required_tempo_map_end(Ratio qstamp) const = 0;

    /// Gives back their untransformed times to notes whose transformed times collapse in nanoseconds.
    [[nodiscard]] virtual base::Result<void, options::PerformanceCompileError> restore_sub_nanosecond_conflicts(
        std::vector<PerformedNote>& notes, const tempo::TempoMap& tempo_map, DiagnosticCollector& diagnostics) = 0;

    /// The first invariant a compiled plan breaks against an expectation rebuilt from the score, or none.
    [[nodiscard]] virtual std::optional<options::compile_error::PlanInvariantViolation> validate_plan(
        const PerformancePlan& plan, const stavel_model::score::Score& score,
        const NormalizedPerformance& normalized) = 0;
};

class WrittenNotesOnly final : public NotationStages {
  public:
    [[nodiscard]] base::Result<MaterializedNotes, options::PerformanceCompileError> realize_notation(
        const RealizationContext& /*context*/, MaterializedNotes written) override {
        return written;
    }
    void apply_identity_transforms(const TransformContext& /*context*/,
                                   std::vector<PerformedNote>& /*notes*/) override {}
    [[nodiscard]] Ratio required_tempo_map_end(Ratio qstamp) const override { return qstamp; }
    [[nodiscard]] base::Result<void, options::PerformanceCompileError> restore_sub_nanosecond_conflicts(
        std::vector<PerformedNote>& /*notes*/, const tempo::TempoMap& /*tempo_map*/,
        DiagnosticCollector& /*diagnostics*/) override {
        return {};
    }
    [[nodiscard]] std::optional<options::compile_error::PlanInvariantViolation> validate_plan(
        const PerformancePlan& /*plan*/, const stavel_model::score::Score& /*score*/,
        const NormalizedPerformance& /*normalized*/) override {
        return std::nullopt;
    }
};

}  // namespace stavel_performance::plan
