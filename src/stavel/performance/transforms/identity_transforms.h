// The identity transforms: swing, the structural timing and velocity profile, the velocity contour and the keyed
// variation, applied to whole cohorts of notes (the notes of one written event at one onset in one occurrence).
// A cohort whose move would break the plan's timeline keeps its times and is reported. Once the tempo map exists,
// cohorts whose moved times collapse in nanoseconds get their untransformed times back.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/diagnostic.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/notation_stages.h"
#include "stavel/performance/plan/performed_note.h"
#include "stavel/performance/tempo/tempo_map.h"

namespace stavel_performance::transforms {

using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

struct TransformCohort {
    std::vector<std::size_t> members;  ///< positions in the plan's notes, ascending
    SourceId anchor;                   ///< the first member's source
};

/// What the transforms leave for the tempo map and the nanosecond repair; empty when they did nothing.
struct TransformSnapshot {
    std::vector<Ratio> base_onsets;    ///< every note's start before the transforms, in note order
    std::vector<Ratio> base_releases;  ///< every note's end before the transforms
    std::vector<TransformCohort> cohorts;
    std::vector<PerformanceDiagnostic> diagnostics;  ///< every finding, also those beyond the plan's budget

    /// The later of `qstamp` and every base release: the tempo map must reach the times the repair may give back.
    [[nodiscard]] Ratio required_tempo_map_end(Ratio qstamp) const;
};

/// Moves the notes' starts and ends and changes their velocities in place; never fails.
[[nodiscard]] TransformSnapshot apply_identity_transforms(const plan::TransformContext& context,
                                                          std::vector<plan::PerformedNote>& notes);

/// Gives back their untransformed times to the cohorts whose moved notes last no time in nanoseconds, and to the
/// cohorts that must follow them to keep the note order. Fails only when a time cannot be computed.
[[nodiscard]] base::Result<void, options::PerformanceCompileError> restore_sub_nanosecond_conflicts(
    std::vector<plan::PerformedNote>& notes, const tempo::TempoMap& tempo_map, TransformSnapshot& snapshot,
    plan::DiagnosticCollector& diagnostics);

}  // namespace stavel_performance::transforms
