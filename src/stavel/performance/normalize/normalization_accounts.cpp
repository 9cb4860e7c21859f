/*
 * Keeps a normalization's findings up to a limit with a full count, and its exceeded resources in
 * a map ordered by resource.
 */
#include "stavel/performance/normalize/normalization_accounts.h"

#include <algorithm>

#include "base/checked.h"

namespace stavel_performance::normalize {

void NormalizationDiagnostics::push(DiagnosticKind kind, DiagnosticCode code,
                                    std::optional<stavel_model::identity::SourceId> source, std::uint8_t severity) {
    observed_ = base::saturating_add<std::uint64_t>(observed_, 1);
    if (kept_.size() < limit_) {
        kept_.push_back({std::move(kind), code, source, severity, diagnostic_stage::kNormalization});
    }
}

void NormalizationDiagnostics::count_unkept(std::uint64_t count) {
    // Raises the count without storing anything, so `observed` can exceed the number kept.
    observed_ = base::saturating_add(observed_, count);
}

void NormalizationOverflows::record(options::PlanResource resource, std::uint32_t limit, std::uint64_t observed) {
    // On a repeated resource the insertion does nothing: the first limit stays and only the
    // observed count can grow.
    auto [fact, inserted] = facts_.try_emplace(resource, Fact{limit, observed});
    if (!inserted) {
        fact->second.observed = std::max(fact->second.observed, observed);
    }
}

std::optional<options::PerformanceCompileError> NormalizationOverflows::strict_error() const {
    if (facts_.empty()) {
        return std::nullopt;
    }
    // The map is sorted by resource, so the result does not depend on the order of recording.
    const auto& [resource, fact] = *facts_.begin();
    return options::resource_limit_error(resource, fact.limit, fact.observed);
}

}  // namespace stavel_performance::normalize
