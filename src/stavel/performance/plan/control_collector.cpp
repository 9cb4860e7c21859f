/*
 * Collects a plan's controls under a budget while following each pedal from press to release.
 * Controls enter through `transition`: non-pedal ones go straight to `add_unit`, while a pedal
 * press waits in `pending_`, gathers its depth changes and reaches `add_unit` once its release
 * arrives. `retained_` keeps admitted units ordered by their first control, so the greatest can be
 * evicted when space runs out. Cuts set `omitted_` and strict lifecycle faults settle in `fault_`;
 * `finish`, called last on an rvalue, turns both into its outcome.
 */
#include "stavel/performance/plan/control_collector.h"

#include <algorithm>

#include "base/checked.h"
#include "base/overloaded.h"
#include "stavel/performance/diagnostic_severity.h"

namespace stavel_performance::plan {
namespace {

// `order_class_of` and `transition` both split release from press here, so a control's sort class
// and its lifecycle role agree.
constexpr Ratio kHalf{1, 2};

std::uint32_t peak_of(std::uint64_t count) {
    return base::saturating_cast<std::uint32_t>(count);
}

}  // namespace

EventOrderClass order_class_of(const PerformedControlKind& kind) {
    return std::visit(base::overloaded{
                          [](const control_kind::Sound&) { return EventOrderClass::SoundChange; },
                          [](const control_kind::Pedal& pedal) {
                              // Exactly 1/2 still counts as pressed: 1/4 gives `PedalRelease`, 1/2
                              // gives `Control`.
                              return pedal.value < kHalf ? EventOrderClass::PedalRelease : EventOrderClass::Control;
                          },
                          [](const auto&) { return EventOrderClass::Control; },
                      },
                      kind);
}

// The sum saturates, so a limit at the 32-bit maximum yields itself rather than wrapping to 0,
// which would refuse every press.
std::uint64_t ControlCollector::threshold() const {
    return base::saturating_add<std::uint32_t>(limit_, 1);
}

void ControlCollector::transition(PerformedControl control, bool lenient) {
    const auto* pedal = std::get_if<control_kind::Pedal>(&control.kind);
    if (!pedal) {
        add_unit({std::move(control)});
        return;
    }
    // Key, value and position are taken before `control` is moved from, since the later branches
    // still need them.
    const PendingKey key{control.part, control.instrument, pedal->pedal};
    const NormalizedValue value = pedal->value;
    const auto open = pending_.find(key);
    const ControlPosition position{control.qstamp, control.source, control.occurrence, control.part};
    if (value < kHalf) {
        if (open == pending_.end()) {
            if (!lenient) {
                lifecycle_issue(pedal->pedal, ControllerLifecycleIssue::UnmatchedRelease, position, control.instrument);
            }
            return;
        }
        // The unit is moved out before `erase` invalidates `open`; its whole size then leaves the
        // pending count.
        std::vector<PerformedControl> unit = std::move(open->second.unit);
        pending_.erase(open);
        pending_count_ -= std::min<std::uint64_t>(pending_count_, unit.size());
        if (unit.size() >= threshold()) {
            resource_omission(control.source);
            return;
        }
        unit.push_back(std::move(control));
        add_unit(std::move(unit));
        return;
    }
    if (open == pending_.end()) {
        if (pending_count_ >= threshold()) {
            resource_omission(control.source);
            return;
        }
        const SourceId source = control.source;
        pending_.emplace(key, Pending{{std::move(control)}, value, source});
    } else if (open->second.value == value) {
        if (!lenient) {
            lifecycle_issue(pedal->pedal, ControllerLifecycleIssue::DuplicateAttack, position, control.instrument);
        }
        return;
    } else if (pending_count_ >= threshold()) {
        // A change that finds the pending budget full discards its whole unit, press included, so
        // no partial pedal gesture is kept.
        pending_count_ -= std::min<std::uint64_t>(pending_count_, open->second.unit.size());
        pending_.erase(open);
        resource_omission(control.source);
        return;
    } else {
        open->second.value = value;
        open->second.source = control.source;
        open->second.unit.push_back(std::move(control));
    }
    // Reached only when a press or change was stored; every other path has returned.
    pending_count_ = base::saturating_add<std::uint64_t>(pending_count_, 1);
    usage_.pending_controls_peak = std::max(usage_.pending_controls_peak, peak_of(pending_count_));
}

void ControlCollector::lifecycle_issue(PedalKind pedal, ControllerLifecycleIssue issue, const ControlPosition& position,
                                       std::optional<InstrumentId> instrument) {
    if (strict_) {
        Fault fault{position.qstamp, position.occurrence, position.part, instrument, pedal, issue, position.source};
        // Keeping the least fault, compared by position first, makes the reported error
        // independent of the order in which faults are found.
        if (!fault_ || fault < *fault_) {
            fault_ = fault;
        }
        return;
    }
    push_plan_diagnostic(diagnostics_, diagnostic_severity::kWarning, position.source,
                         diagnostic::ControllerLifecycle{pedal, issue},
                         DiagnosticCode::plain(diagnostic_code::kControllerLifecycle));
}

void ControlCollector::resource_omission(const SourceId& source) {
    omitted_ = true;
    if (!strict_) {
        diagnostics_.push_with([&] {
            // The count is widened to 64 bits before adding 1, so the largest limit cannot wrap.
            PerformanceDiagnostic diagnostic =
                resource_limit_diagnostic(PlanResource::Controls, limit_, std::uint64_t{limit_} + 1);
            diagnostic.source = source;
            return diagnostic;
        });
    }
}

void ControlCollector::add_unit(std::vector<PerformedControl> unit) {
    if (unit.empty()) {
        return;
    }
    sort_controls(unit);
    // The sequence number keeps units with equal control keys apart in the map and ranks the
    // earlier arrival first.
    std::pair<ControlKey, std::uint64_t> key{control_key(unit.front()), unit_sequence_};
    unit_sequence_ = base::saturating_add<std::uint64_t>(unit_sequence_, 1);
    if (unit.size() > limit_) {
        omitted_ = true;
        return;
    }
    // With limit 3, units of size 1 at position 0 and size 2 at position 8, a new unit of size 2
    // at position 4 makes 5; evicting the one at 8 leaves 1 + 2 = 3, which fits.
    while (retained_count_ + unit.size() > limit_) {
        if (retained_.empty()) {
            omitted_ = true;
            return;
        }
        const auto greatest = std::prev(retained_.end());
        if (!(key < greatest->first)) {
            omitted_ = true;
            return;
        }
        // This refers into the map node, so the erase must wait until the count and diagnostic are
        // done.
        const std::vector<PerformedControl>& evicted = greatest->second;
        retained_count_ -= std::min<std::uint64_t>(retained_count_, evicted.size());
        omitted_ = true;
        if (!strict_) {
            const auto pedal = std::ranges::find_if(evicted, [](const PerformedControl& control) {
                return std::holds_alternative<control_kind::Pedal>(control.kind);
            });
            if (pedal != evicted.end()) {
                resource_omission(pedal->source);
            }
        }
        retained_.erase(greatest);
    }
    retained_count_ += unit.size();
    usage_.retained_controls_peak = std::max(usage_.retained_controls_peak, peak_of(retained_count_));
    retained_.emplace(std::move(key), std::move(unit));
}

base::Result<std::vector<PerformedControl>, options::PerformanceCompileError> ControlCollector::finish(
    ResourceOverflowLedger& ledger) && {
    // Must run before `fault_` is tested, because in strict mode an unreleased press may supply
    // the least fault. Such units are reported at their latest press or change and never join the
    // result.
    for (const auto& [key, open] : pending_) {
        const PerformedControl& last = open.unit.back();
        lifecycle_issue(std::get<PedalKind>(key), ControllerLifecycleIssue::DanglingAttack,
                        {last.qstamp, last.source, last.occurrence, last.part}, last.instrument);
    }
    pending_.clear();
    if (omitted_) {
        ledger.record(PlanResource::Controls, limit_, std::uint64_t{limit_} + 1);
        if (!strict_) {
            push_resource_limit_diagnostic(diagnostics_, PlanResource::Controls, limit_, std::uint64_t{limit_} + 1);
        }
    }
    if (fault_) {
        return base::fail(options::PerformanceCompileError{
            options::compile_error::ControllerLifecycle{fault_->source, fault_->issue, fault_->pedal}});
    }
    std::vector<PerformedControl> controls;
    controls.reserve(retained_count_);
    for (auto& [key, unit] : retained_) {
        std::ranges::move(unit, std::back_inserter(controls));
    }
    // Units can overlap: a pedal unit at 0 and 8 followed by a sound at 4 concatenates as 0, 8, 4,
    // so order has to be restored across units.
    sort_controls(controls);
    return controls;
}

}  // namespace stavel_performance::plan
