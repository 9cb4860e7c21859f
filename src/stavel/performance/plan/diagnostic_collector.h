// The bookkeeping every plan stage shares: one collector that keeps at most a budget of diagnostics but counts every
// one offered, and one ledger that remembers, per bounded collection, its limit and the largest count that exceeded
// it, so that a strict compile can end with one deterministic error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stavel/model/source_id.h"
#include "stavel/performance/diagnostic.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/options/resource_limits.h"
#include "stavel/performance/tempo/tempo_diagnostic_sink.h"

namespace stavel_performance::plan {

using options::PlanResource;
using stavel_model::identity::SourceId;

struct ResourceOverflowFact {
    std::uint64_t requested = 0;  ///< the largest count recorded
    std::uint32_t limit = 0;      ///< the limit recorded with the first overflow

    friend constexpr bool operator==(const ResourceOverflowFact&, const ResourceOverflowFact&) = default;
};

class ResourceOverflowLedger {
  public:
    /// Keeps the first limit of a resource and the largest requested count.
    void record(PlanResource resource, std::uint32_t limit, std::uint64_t requested);

    /// The limit error of the first overflowed resource in resource order, or none.
    [[nodiscard]] std::optional<options::PerformanceCompileError> strict_error() const;

    [[nodiscard]] const std::map<PlanResource, ResourceOverflowFact>& facts() const { return facts_; }

  private:
    std::map<PlanResource, ResourceOverflowFact> facts_;
};

class DiagnosticCollector final : public tempo::TempoDiagnosticSink {
  public:
    DiagnosticCollector(std::uint32_t budget, bool strict) : budget_(budget), strict_(strict) {}

    /// Counts the offer and keeps the diagnostic while the budget has room.
    void offer(PerformanceDiagnostic diagnostic);

    /// Offers a diagnostic that `build` makes only when it will be kept, so that findings beyond the budget cost
    /// nothing but their count.
    template <class Build>
    void push_with(Build&& build) {
        if (count_offer()) {
            kept_.push_back(std::forward<Build>(build)());
        }
    }

    void emit(PerformanceDiagnostic diagnostic) override { offer(std::move(diagnostic)); }

    [[nodiscard]] std::uint64_t offered() const { return offered_; }
    [[nodiscard]] std::span<const PerformanceDiagnostic> kept() const { return kept_; }
    [[nodiscard]] std::uint32_t budget() const { return budget_; }
    [[nodiscard]] bool strict() const { return strict_; }

    /// The final list. When more were offered than the budget holds, the ledger records it and, in lenient mode
    /// with room for one, the last kept diagnostic says how many were offered.
    [[nodiscard]] std::vector<PerformanceDiagnostic> finish(ResourceOverflowLedger& ledger) &&;

  private:
    /// Counts one offer; true when it will be kept.
    bool count_offer();

    std::vector<PerformanceDiagnostic> kept_;
    std::uint64_t offered_ = 0;
    std::uint32_t budget_ = 0;
    bool strict_ = false;
};

/// A plan-stage finding against a score element.
void push_plan_diagnostic(DiagnosticCollector& diagnostics, std::uint8_t severity, const SourceId& source,
                          DiagnosticKind kind, DiagnosticCode code);

/// The same, with a kind that is built only when it will be kept (one that copies a text).
template <class BuildKind>
void push_plan_diagnostic_with(DiagnosticCollector& diagnostics, std::uint8_t severity, const SourceId& source,
                               DiagnosticCode code, BuildKind&& build_kind) {
    diagnostics.push_with([&] {
        return PerformanceDiagnostic{DiagnosticKind(build_kind()), code, source, severity, diagnostic_stage::kPlan};
    });
}

/// The finding that a collection was cut at its limit.
[[nodiscard]] PerformanceDiagnostic resource_limit_diagnostic(PlanResource resource, std::uint32_t limit,
                                                              std::uint64_t requested);
void push_resource_limit_diagnostic(DiagnosticCollector& diagnostics, PlanResource resource, std::uint32_t limit,
                                    std::uint64_t requested);

/// Records an overflow and, in lenient mode, offers its resource-limit diagnostic: the order every stage follows.
void report_overflow(DiagnosticCollector& diagnostics, ResourceOverflowLedger& ledger, PlanResource resource,
                     std::uint32_t limit, std::uint64_t requested);

}  // namespace stavel_performance::plan
