// The last gate of every compile: a plan is checked against the play order, the score metadata, the source
// authority, a draft materialized again from the same inputs, a rebuilt tempo map and its own fingerprint. The
// first invariant it breaks is the compile's failure.
#pragma once

#include <optional>

#include "stavel/model/score.h"
#include "stavel/performance/normalized_performance.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/plan/performance_plan.h"

namespace stavel_performance::validation {

/// None for a plan that passes every check; never changes the plan.
[[nodiscard]] std::optional<options::compile_error::PlanInvariantViolation> validate_plan_with_normalized(
    const plan::PerformancePlan& plan, const stavel_model::score::Score& score,
    const NormalizedPerformance& normalized);

}  // namespace stavel_performance::validation
