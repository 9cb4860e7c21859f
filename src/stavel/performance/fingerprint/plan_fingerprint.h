// The identity of a compiled plan: the digest of its resolved options and the content of its lists. Equal plans
// have equal ids on every machine; a change to any value the stream covers changes the id. The id itself, the
// indexes, the usage statistics, the title, part names and key points are not covered.
#pragma once

#include <cstdint>
#include <string_view>

#include "stavel/performance/fingerprint/plan_id.h"
#include "stavel/performance/plan/performance_plan.h"

namespace stavel_performance::fingerprint {

inline constexpr std::string_view kPlanDomain = "stavel/performance-plan";
inline constexpr std::uint32_t kPlanFormatVersion = 5;

[[nodiscard]] PerformancePlanId fingerprint_plan(const plan::PerformancePlan& plan);

}  // namespace stavel_performance::fingerprint
