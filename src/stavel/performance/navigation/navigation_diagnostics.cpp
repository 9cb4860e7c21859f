/*
 * Stores navigation findings up to a capacity while counting them all, then closes the list
 * against a limit. `push` fills the list and the count, and `finish`, called on an expiring
 * object, moves the list out.
 */
#include "stavel/performance/navigation/navigation_diagnostics.h"

#include "base/checked.h"
#include "stavel/performance/diagnostic_code.h"
#include "stavel/performance/diagnostic_severity.h"

namespace stavel_performance::navigation {

void NavigationDiagnostics::push(DiagnosticKind kind, DiagnosticCode code,
                                 std::optional<stavel_model::identity::SourceId> source) {
    // Counted before the capacity test, since `finish` compares this total, not the length of the
    // list, with the limit.
    total_ = base::saturating_add<std::uint64_t>(total_, 1);
    if (kept_.size() < capacity_) {
        kept_.push_back({std::move(kind), code, source, diagnostic_severity::kWarning, diagnostic_stage::kPlayOrder});
    }
}

base::Result<std::vector<PerformanceDiagnostic>, options::PerformanceCompileError> NavigationDiagnostics::finish(
    bool strict, std::optional<std::uint32_t> limit) && {
    if (!limit || total_ <= *limit) {
        return std::move(kept_);
    }
    if (strict) {
        return base::fail(options::resource_limit_error(options::PlanResource::Diagnostics, *limit, total_));
    }
    if (*limit > 0) {
        // Leaves room for the closing finding: with a limit of 3, 5 counted and 3 kept, the list
        // is cut to 2 and ends at 3.
        kept_.resize(std::min<std::size_t>(kept_.size(), *limit - 1));
        kept_.push_back({diagnostic::ResourceLimit{options::PlanResource::Diagnostics, *limit, total_},
                         DiagnosticCode::with_byte(diagnostic_code::kResourceLimit,
                                                   static_cast<std::uint8_t>(options::PlanResource::Diagnostics)),
                         std::nullopt, diagnostic_severity::kWarning, diagnostic_stage::kPlayOrder});
    }
    return std::move(kept_);
}

}  // namespace stavel_performance::navigation
