// Levels that make loudness explicit for playback after the written controls are collected: a level for each
// standard written mark (when written marks set levels), a level 0 where a hairpin grows from nothing, and the
// staircase of a hairpin between two known levels: one level wherever its straight line crosses from one MIDI
// velocity step to the next.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/performed_control.h"

namespace stavel_performance::plan {

/// The velocity step of a level, 0 to 127: 127 times it, halves up.
[[nodiscard]] std::uint8_t velocity_step(NormalizedValue level);

/// The level controls of one ramp from level `a` at `from` to level `b` at `to`, one per crossing level that lies
/// after `a` and up to `b`, placed where the line reaches it and copied from the ramp's start mark.
[[nodiscard]] std::vector<PerformedControl> expression_crossings(
    NormalizedValue a, NormalizedValue b, Ratio from, Ratio to, const PerformedControl& start,
    std::span<const NormalizedValue> crossing_levels, std::span<const navigation::MeasureOccurrence> occurrences);

/// The controls with the derived levels merged in, unit by unit under the Controls limit, in control order. In
/// strict mode the first unit that does not fit ends the compile.
[[nodiscard]] base::Result<std::vector<PerformedControl>, options::PerformanceCompileError> merge_derived_levels(
    std::vector<PerformedControl> controls, bool written_dynamics_levels, std::uint32_t limit, bool strict,
    std::span<const navigation::MeasureOccurrence> occurrences, DiagnosticCollector& diagnostics,
    ResourceOverflowLedger& ledger);

}  // namespace stavel_performance::plan
