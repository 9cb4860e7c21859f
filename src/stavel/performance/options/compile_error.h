// The one hard failure of a performance compile. Problems in the score never end a compile; only limits under
// strict mode, broken plan invariants and time arithmetic that cannot be represented do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "stavel/model/source_id.h"
#include "stavel/performance/options/plan_invariant.h"
#include "stavel/performance/options/resource_limits.h"
#include "stavel/performance/plan/pedal.h"
#include "stavel/performance/tempo/tempo_map_error.h"

namespace stavel_performance::options {

using stavel_model::identity::SourceId;

namespace compile_error {
struct TempoMap {
    tempo::TempoMapError error;

    friend bool operator==(const TempoMap&, const TempoMap&) = default;
};
/// Under strict limits: play-order expansion stopped at one of its maxima.
struct ExpansionLimitReached {
    std::uint32_t value = 0;  ///< the maximum
    ExpansionLimit limit = ExpansionLimit::MeasureVisits;

    friend bool operator==(const ExpansionLimitReached&, const ExpansionLimitReached&) = default;
};
/// A play order handed in was expanded under other limits than the options ask for.
struct ExpansionLimitsMismatch {
    ExpansionLimits requested;   ///< the options'
    ExpansionLimits play_order;  ///< those the play order was expanded with

    friend bool operator==(const ExpansionLimitsMismatch&, const ExpansionLimitsMismatch&) = default;
};
struct PlanResourceLimit {
    std::uint64_t count = 0;  ///< the size that was needed
    std::uint32_t limit = 0;
    PlanResource resource = PlanResource::Instruments;

    friend bool operator==(const PlanResourceLimit&, const PlanResourceLimit&) = default;
};
/// Under strict limits: the earliest fault in the life of a pedal press.
struct ControllerLifecycle {
    SourceId source;
    plan::ControllerLifecycleIssue issue = plan::ControllerLifecycleIssue::DuplicateAttack;
    plan::PedalKind pedal = plan::PedalKind::Damper;

    friend bool operator==(const ControllerLifecycle&, const ControllerLifecycle&) = default;
};
/// A compiled plan breaks one of its invariants; `index` is the position of the offending record.
struct PlanInvariantViolation {
    std::optional<SourceId> source;
    std::uint32_t index = 0;
    options::PlanInvariant invariant = options::PlanInvariant::NormalizedInputAuthority;

    friend bool operator==(const PlanInvariantViolation&, const PlanInvariantViolation&) = default;
};
/// A count of the plan's accounting does not fit in 64 bits.
struct PlanAccountingOverflow {
    PlanResource resource = PlanResource::IndexEntries;

    friend bool operator==(const PlanAccountingOverflow&, const PlanAccountingOverflow&) = default;
};
}  // namespace compile_error

struct PerformanceCompileError {
    std::variant<compile_error::TempoMap, compile_error::ExpansionLimitReached, compile_error::ExpansionLimitsMismatch,
                 compile_error::PlanResourceLimit, compile_error::ControllerLifecycle,
                 compile_error::PlanInvariantViolation, compile_error::PlanAccountingOverflow>
        value;

    /// "expansion MeasureVisits limit 1000000 reached", "plan Notes limit 4000000 exceeded by 4000001",
    /// "performance plan invariant PlayOrderAuthority at 0", ...; a tempo-map failure shows its own text.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const PerformanceCompileError&, const PerformanceCompileError&) = default;
};

/// Shorthands for the common failures.
[[nodiscard]] PerformanceCompileError resource_limit_error(PlanResource resource, std::uint32_t limit,
                                                           std::uint64_t count);
[[nodiscard]] PerformanceCompileError invariant_error(PlanInvariant invariant, std::uint32_t index,
                                                      std::optional<SourceId> source = std::nullopt);

}  // namespace stavel_performance::options
