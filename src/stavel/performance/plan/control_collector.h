// The working state of control collection: the pedal controller lifecycle (a press, its changes of depth and its
// release travel together as one unit) and the Controls budget, under which whole units are admitted and the
// units that come last in control order give way to earlier ones.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/plan/control_order.h"
#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/pedal.h"
#include "stavel/performance/plan/plan_usage.h"

namespace stavel_performance::plan {

/// Where an offending control stands.
struct ControlPosition {
    Ratio qstamp;
    SourceId source;
    std::uint32_t occurrence = 0;
    std::uint32_t part = 0;
};

class ControlCollector {
  public:
    ControlCollector(std::uint32_t limit, bool strict, PlanUsage& usage, DiagnosticCollector& diagnostics)
        : limit_(limit), strict_(strict), usage_(usage), diagnostics_(diagnostics) {}

    /// A pedal value runs the lifecycle; any other control becomes a unit of its own. With `lenient` an unmatched
    /// release or a repeated press is ignored silently, as for a sound element's pedal attributes.
    void transition(PerformedControl control, bool lenient);

    /// A diagnostic in lenient mode; in strict mode the least such fault ends the compile at `finish`.
    void lifecycle_issue(PedalKind pedal, ControllerLifecycleIssue issue, const ControlPosition& position,
                         std::optional<InstrumentId> instrument);

    /// Admits a unit whole, evicting later units when the budget is full, or refuses it.
    void add_unit(std::vector<PerformedControl> unit);

    /// Reports presses never released, records a cut budget in the ledger, and gives the retained controls in
    /// control order, or the error of the least lifecycle fault in strict mode.
    [[nodiscard]] base::Result<std::vector<PerformedControl>, options::PerformanceCompileError> finish(
        ResourceOverflowLedger& ledger) &&;

  private:
    struct Fault {
        Ratio qstamp;
        std::uint32_t occurrence = 0;
        std::uint32_t part = 0;
        std::optional<InstrumentId> instrument;
        PedalKind pedal = PedalKind::Damper;
        ControllerLifecycleIssue issue = ControllerLifecycleIssue::DuplicateAttack;
        SourceId source;

        friend auto operator<=>(const Fault&, const Fault&) = default;
    };
    struct Pending {
        std::vector<PerformedControl> unit;  ///< the press first
        NormalizedValue value;               ///< of the latest press or change
        SourceId source;
    };
    using PendingKey = std::tuple<std::uint32_t, std::optional<InstrumentId>, PedalKind>;

    void resource_omission(const SourceId& source);
    /// The budget threshold: one more than the limit.
    [[nodiscard]] std::uint64_t threshold() const;

    std::uint32_t limit_;
    bool strict_;
    PlanUsage& usage_;
    DiagnosticCollector& diagnostics_;
    std::optional<Fault> fault_;
    std::map<PendingKey, Pending> pending_;
    std::map<std::pair<ControlKey, std::uint64_t>, std::vector<PerformedControl>> retained_;
    std::uint64_t retained_count_ = 0;
    std::uint64_t unit_sequence_ = 0;
    std::uint64_t pending_count_ = 0;
    bool omitted_ = false;
};

}  // namespace stavel_performance::plan
