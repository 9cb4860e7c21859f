// The proofs a compile makes before any stage reads the normalized input by index: its lists are consistent with
// one another, and the model warnings it carries are exactly the score's own. Also the report of the written notes
// the plan does not play as ordinary notes.
#pragma once

#include "base/result.h"
#include "stavel/model/score.h"
#include "stavel/performance/normalized_performance.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/plan/diagnostic_collector.h"

namespace stavel_performance::plan {

/// Every range inside its list, every index list a permutation in its order, every pass program well formed.
/// Fails with the `NormalizedInputAuthority` invariant and the position that broke it.
[[nodiscard]] base::Result<void, options::PerformanceCompileError> validate_normalized_input_structure(
    const NormalizedPerformance& normalized);

/// The input begins with the score's model warnings, as many as its budget kept, and counts all of them.
[[nodiscard]] base::Result<void, options::PerformanceCompileError> validate_normalized_diagnostic_authority(
    const stavel_model::score::Score& score, const NormalizedPerformance& normalized);

/// A cue note is reported as silent; a grace note too unless grace notes are realized; a grace cue note always.
void collect_silence_policy_diagnostics(const stavel_model::score::Score& score, bool realize_grace_notes,
                                        DiagnosticCollector& diagnostics);

}  // namespace stavel_performance::plan
