// The checks of plan validation, each over one part of the plan: success, or the first invariant it breaks.
#pragma once

#include <optional>
#include <span>

#include "base/checked.h"

#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/plan/performance_plan.h"
#include "stavel/performance/validation/source_authority.h"

namespace stavel_performance::validation {

using Violation = options::compile_error::PlanInvariantViolation;
using Checked = std::optional<Violation>;

// The index is capped at the largest 32-bit value instead of wrapping, so a huge position cannot
// pass for a small one. Without a source the finding is placed by its index alone.
[[nodiscard]] inline Violation violation(options::PlanInvariant invariant, std::size_t index,
                                         std::optional<SourceId> source = std::nullopt) {
    return {source, base::saturating_cast<std::uint32_t>(index), invariant};
}

// An empty result means success, so a Checked that tests true is a failure. This is why callers
// write "if (auto broken = ...)" and return it.
[[nodiscard]] Checked validate_occurrences(std::span<const navigation::MeasureOccurrence> occurrences);
// Compares against the authority's instruments, which must be sorted by id for the bisection in
// find_instrument.
[[nodiscard]] Checked validate_instruments(const plan::PerformancePlan& plan, const SourceAuthority& authority);
// Wants the score's warnings first and in their order, as far as the limit allows.
[[nodiscard]] Checked validate_diagnostics(const plan::PerformancePlan& plan, const SourceAuthority& authority);

[[nodiscard]] Checked validate_controls(const plan::PerformancePlan& plan, const SourceAuthority& authority,
                                        std::span<const plan::PerformedControl> draft);

// Finds occurrences by bisecting their starts, so its answers on ties hold for a list that
// validate_occurrences has accepted.
[[nodiscard]] Checked validate_notes(const plan::PerformancePlan& plan, const SourceAuthority& authority);
// Compares with the draft for plain equality and applies no musical rule, so it tells that a note
// differs and not which rule it breaks.
[[nodiscard]] Checked validate_expected_notes(const plan::PerformancePlan& plan,
                                              std::span<const plan::PerformedNote> draft_notes,
                                              std::span<const plan::PerformedTieMember> draft_tie_members);

[[nodiscard]] Checked validate_tempo(const plan::PerformancePlan& plan, const SourceAuthority& authority,
                                     const navigation::PlayOrder& play_order);
[[nodiscard]] Checked validate_meter(const plan::PerformancePlan& plan, const SourceAuthority& authority);
[[nodiscard]] Checked validate_keys(const plan::PerformancePlan& plan, const SourceAuthority& authority);
[[nodiscard]] Checked validate_markers(const plan::PerformancePlan& plan, const SourceAuthority& authority);
[[nodiscard]] Checked validate_tempo_map(const plan::PerformancePlan& plan);

/// Whole notes from a measure start as quarter notes; an offset that does not convert counts as 0.
[[nodiscard]] Ratio quarters(Ratio whole_notes);

/// An instrument of the normalized input, found by bisection.
[[nodiscard]] const NormalizedInstrument* find_instrument(std::span<const NormalizedInstrument> instruments,
                                                          InstrumentId id);

}  // namespace stavel_performance::validation
