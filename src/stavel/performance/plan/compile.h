// The performance compiler's one entry: a score becomes a normalized performance, then a play order, then a
// `PerformancePlan`. The driver runs every plan stage in one fixed order, routes every finding into one budgeted
// collector, stops at the first hard failure, and trusts no input it did not derive from the score itself.
#pragma once

#include "base/result.h"
#include "stavel/model/score.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/normalized_performance.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/options/performance_options.h"
#include "stavel/performance/plan/notation_stages.h"
#include "stavel/performance/plan/performance_plan.h"

namespace stavel_performance::plan {

using CompileResult = base::Result<PerformancePlan, options::PerformanceCompileError>;

/// The fingerprinted and indexed plan of a score, or the compile's one hard failure. `stages` realizes the
/// notation, transforms the timing and validates the plan.
[[nodiscard]] CompileResult compile_performance(const stavel_model::score::Score& score,
                                                const stavel_model::identity::ScoreRevisionId& revision,
                                                const options::PerformanceOptions& options, NotationStages& stages);

/// The same with the application's stages: notation realized as the options ask, the identity transforms applied
/// and the plan validated.
[[nodiscard]] CompileResult compile_performance(const stavel_model::score::Score& score,
                                                const stavel_model::identity::ScoreRevisionId& revision,
                                                const options::PerformanceOptions& options);

/// The driver. A normalized input or play order handed in is used only when it equals what the driver derives
/// from the score. Without `validate` the plan is returned right after its fingerprint, unchecked and without
/// indexes.
[[nodiscard]] CompileResult materialize_with_options_impl(const stavel_model::score::Score& score,
                                                          const NormalizedPerformance& normalized,
                                                          const navigation::PlayOrder& play_order,
                                                          const options::PerformanceOptions& options, bool validate,
                                                          NotationStages& stages);

/// The draft that plan validation compares a compiled plan with: the driver under the plan's own options,
/// without validation.
[[nodiscard]] CompileResult materialize_draft_for_validation(const stavel_model::score::Score& score,
                                                             const NormalizedPerformance& normalized,
                                                             const navigation::PlayOrder& play_order,
                                                             const options::ResolvedPerformanceOptions& options,
                                                             NotationStages& stages);

/// Two normalized inputs that agree on everything the rest of a normalization is derived from.
[[nodiscard]] bool same_normalized_semantics(const NormalizedPerformance& a, const NormalizedPerformance& b);

}  // namespace stavel_performance::plan
