// The options of one performance compile, and the resolved form that every stage reads: every optional group
// present, every limit filled in, every switch a plain flag.
#pragma once

#include <optional>

#include "base/result.h"
#include "stavel/model/ratio.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/options/identity_transform_options.h"
#include "stavel/performance/options/resource_limits.h"

namespace stavel_performance::options {

using stavel_model::ratio::Ratio;

/// How long the clock stops at fermatas, breath marks and caesuras, in quarter notes; a length of 0 turns that
/// kind of pause off.
struct ExpressionPauses {
    Ratio fermata;
    Ratio breath_mark;
    Ratio caesura;

    friend constexpr bool operator==(const ExpressionPauses&, const ExpressionPauses&) = default;
};

/// The switches of a compile; an absent switch is off, except that written marks set levels unless switched off, so
/// that a score's written p and f are heard without a sound element beside them.
struct PerformanceSwitches {
    /// Reaching an expansion limit or exceeding a plan limit fails the compile instead of cutting the collection.
    std::optional<bool> strict_limits;
    std::optional<bool> strict_tempo;             ///< a tempo of 0 fails the tempo map
    std::optional<bool> written_dynamics_levels;  ///< written marks such as "mf" set levels (on when absent)
    std::optional<bool> articulation_shaping;     ///< staccato shortens, accents strengthen
    std::optional<bool> realize_grace_notes;
    std::optional<bool> realize_ornaments;
    std::optional<bool> realize_tremolos;

    friend constexpr bool operator==(const PerformanceSwitches&, const PerformanceSwitches&) = default;
};

/// The spread of an arpeggio was negative or not in lowest terms.
struct ArpeggioSpreadError {
    Ratio spread;

    /// `ArpeggioSpreadError { spread: Ratio { num: -1, den: 40 } }`.
    [[nodiscard]] std::string message() const;

    friend constexpr bool operator==(const ArpeggioSpreadError&, const ArpeggioSpreadError&) = default;
};

struct ResolvedPerformanceOptions;

/// A plain value, copied freely. The application's callers leave everything absent except the arpeggio spread of
/// the MIDI export.
class PerformanceOptions {
  public:
    std::optional<ExpressionPauses> expression_pauses;
    std::optional<IdentityTransformOptions> transforms;
    std::optional<ExpansionLimits> expansion_limits;
    std::optional<PlanResourceLimits> plan_resource_limits;
    PerformanceSwitches switches;

    /// The time between the onsets of adjacent notes of a realized arpeggio, in quarter notes.
    [[nodiscard]] const std::optional<Ratio>& arpeggio_adjacent_spread() const { return arpeggio_adjacent_spread_; }

    /// These options with the spread set; refused unless the spread is not negative and in lowest terms (its
    /// fields are exactly what building a ratio from them gives).
    [[nodiscard]] base::Result<PerformanceOptions, ArpeggioSpreadError> with_arpeggio_adjacent_spread(
        Ratio spread) const;

    /// The resolved options for a play order expanded under `limits`. Fails with `ExpansionLimitsMismatch` when
    /// these options ask for other expansion limits.
    [[nodiscard]] base::Result<ResolvedPerformanceOptions, PerformanceCompileError> resolve_for_expansion(
        const ExpansionLimits& limits) const;

    /// The resolved options of a compile: the options' limits, else the defaults.
    [[nodiscard]] ResolvedPerformanceOptions resolve() const;

    friend bool operator==(const PerformanceOptions&, const PerformanceOptions&) = default;

  private:
    friend struct ResolvedPerformanceOptions;

    std::optional<Ratio> arpeggio_adjacent_spread_;
};

/// What every stage reads and what a plan records.
struct ResolvedPerformanceOptions {
    std::optional<ExpressionPauses> expression_pauses;
    std::optional<Ratio> arpeggio_adjacent_spread;
    IdentityTransformOptions transforms;  ///< the options' block, or the default: authored swing only
    PlanResourceLimits resource_limits;
    ExpansionLimits expansion_limits;
    bool strict = false;
    bool strict_tempo = false;
    bool written_dynamics_levels = false;
    bool articulation_shaping = false;
    bool realize_grace_notes = false;
    bool realize_ornaments = false;
    bool realize_tremolos = false;

    /// The options that resolve back to these: every value present.
    [[nodiscard]] PerformanceOptions unresolved() const;

    friend bool operator==(const ResolvedPerformanceOptions&, const ResolvedPerformanceOptions&) = default;
};

}  // namespace stavel_performance::options
