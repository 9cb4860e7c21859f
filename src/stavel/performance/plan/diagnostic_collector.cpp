/*
 * Keeps the diagnostics and overflow records of a plan within bounds. Offers go through
 * count_offer, which counts them and decides whether they are kept, while overflows go to the
 * ledger. Finishing the collector turns its own overflow into a ledger entry too, so strict_error
 * has to be asked after that to see it.
 */
#include "stavel/performance/plan/diagnostic_collector.h"

#include <algorithm>

#include "base/checked.h"
#include "stavel/performance/diagnostic_severity.h"

namespace stavel_performance::plan {
namespace {}  // namespace

void ResourceOverflowLedger::record(PlanResource resource, std::uint32_t limit, std::uint64_t requested) {
    // An existing entry is left as it is, so the first limit stays and the requested count can
    // only grow.
    auto [entry, inserted] = facts_.try_emplace(resource, ResourceOverflowFact{requested, limit});
    if (!inserted) {
        entry->second.requested = std::max(entry->second.requested, requested);
    }
}

std::optional<options::PerformanceCompileError> ResourceOverflowLedger::strict_error() const {
    if (facts_.empty()) {
        return std::nullopt;
    }
    // The map is sorted by resource, so the error does not depend on the order in which overflows
    // were recorded.
    const auto& [resource, fact] = *facts_.begin();
    return options::resource_limit_error(resource, fact.limit, fact.requested);
}

bool DiagnosticCollector::count_offer() {
    offered_ = base::saturating_add<std::uint64_t>(offered_, 1);
    // Compares the kept list, not the count, so the caller must append when this is true.
    return kept_.size() < budget_;
}

void DiagnosticCollector::offer(PerformanceDiagnostic diagnostic) {
    if (count_offer()) {
        kept_.push_back(std::move(diagnostic));
    }
}

std::vector<PerformanceDiagnostic> DiagnosticCollector::finish(ResourceOverflowLedger& ledger) && {
    if (offered_ > budget_) {
        ledger.record(PlanResource::Diagnostics, budget_, offered_);
        // With a budget of 3 and 5 offers, the list is cut to 2 and the limit notice becomes the
        // third. A budget of 0 is excluded, as budget_ - 1 would wrap.
        if (!strict_ && budget_ > 0) {
            kept_.resize(std::min<std::size_t>(kept_.size(), budget_ - 1));
            kept_.push_back(resource_limit_diagnostic(PlanResource::Diagnostics, budget_, offered_));
        }
    }
    return std::move(kept_);
}

void push_plan_diagnostic(DiagnosticCollector& diagnostics, std::uint8_t severity, const SourceId& source,
                          DiagnosticKind kind, DiagnosticCode code) {
    diagnostics.push_with([&] {
        return PerformanceDiagnostic{std::move(kind), code, source, severity, diagnostic_stage::kPlan};
    });
}

PerformanceDiagnostic resource_limit_diagnostic(PlanResource resource, std::uint32_t limit, std::uint64_t requested) {
    return {diagnostic::ResourceLimit{resource, limit, requested},
            DiagnosticCode::with_byte(diagnostic_code::kResourceLimit, static_cast<std::uint8_t>(resource)),
            std::nullopt, diagnostic_severity::kWarning, diagnostic_stage::kResourceLimit};
}

void push_resource_limit_diagnostic(DiagnosticCollector& diagnostics, PlanResource resource, std::uint32_t limit,
                                    std::uint64_t requested) {
    diagnostics.push_with([&] { return resource_limit_diagnostic(resource, limit, requested); });
}

void report_overflow(DiagnosticCollector& diagnostics, ResourceOverflowLedger& ledger, PlanResource resource,
                     std::uint32_t limit, std::uint64_t requested) {
    ledger.record(resource, limit, requested);
    if (!diagnostics.strict()) {
        push_resource_limit_diagnostic(diagnostics, resource, limit, requested);
    }
}

}  // namespace stavel_performance::plan
