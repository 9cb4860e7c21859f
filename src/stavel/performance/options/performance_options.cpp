/*
 * Converts between the options a caller fills in, where nearly everything may be absent, and the
 * resolved form with concrete values. Both ways of resolving share resolve_with and differ in
 * where the expansion limits come from; unresolved() goes back, so that resolving its result gives
 * the same values again.
 */
#include "stavel/performance/options/performance_options.h"

#include "stavel/model/ratio.h"

namespace stavel_performance::options {

std::string ArpeggioSpreadError::message() const {
    return "ArpeggioSpreadError { spread: " + stavel_model::ratio::debug_text_of(spread) + " }";
}

base::Result<PerformanceOptions, ArpeggioSpreadError> PerformanceOptions::with_arpeggio_adjacent_spread(
    Ratio spread) const {
    // A spread held in another form than the one a ratio is built into would fingerprint differently from an equal
    // value, so only the normal form is accepted.
    const bool reduced = Ratio(spread.num, spread.den) == spread;
    // Zero is allowed, a negative spread is not. 2/8 is refused although it equals 1/4, because
    // building it gives the fields 1 and 4.
    if (spread.den < 1 || spread.num < 0 || !reduced) {
        return base::fail(ArpeggioSpreadError{spread});
    }
    // The change goes into a copy, so the options this was called on keep their old spread.
    PerformanceOptions options = *this;
    options.arpeggio_adjacent_spread_ = spread;
    return options;
}

namespace {

ResolvedPerformanceOptions resolve_with(const PerformanceOptions& options, const ExpansionLimits& limits) {
    const PerformanceSwitches& switches = options.switches;
    ResolvedPerformanceOptions resolved;
    resolved.expression_pauses = options.expression_pauses;
    resolved.arpeggio_adjacent_spread = options.arpeggio_adjacent_spread();
    resolved.transforms = options.transforms.value_or(IdentityTransformOptions{});
    resolved.resource_limits = options.plan_resource_limits.value_or(PlanResourceLimits{});
    resolved.expansion_limits = limits;
    resolved.strict = switches.strict_limits.value_or(false);
    resolved.strict_tempo = switches.strict_tempo.value_or(false);
    // The one switch that is on when absent. The field itself defaults to false, so a
    // default-constructed ResolvedPerformanceOptions is not what resolving empty options gives.
    resolved.written_dynamics_levels = switches.written_dynamics_levels.value_or(true);
    resolved.articulation_shaping = switches.articulation_shaping.value_or(false);
    resolved.realize_grace_notes = switches.realize_grace_notes.value_or(false);
    resolved.realize_ornaments = switches.realize_ornaments.value_or(false);
    resolved.realize_tremolos = switches.realize_tremolos.value_or(false);
    return resolved;
}

}  // namespace

base::Result<ResolvedPerformanceOptions, PerformanceCompileError> PerformanceOptions::resolve_for_expansion(
    const ExpansionLimits& limits) const {
    // Absent limits accept whatever the play order used. Present ones must match exactly: asking
    // for 500 visits refuses an order expanded under 1000, even if it stayed below 500.
    if (expansion_limits && *expansion_limits != limits) {
        return base::fail(PerformanceCompileError{compile_error::ExpansionLimitsMismatch{*expansion_limits, limits}});
    }
    return resolve_with(*this, limits);
}

ResolvedPerformanceOptions PerformanceOptions::resolve() const {
    return resolve_with(*this, expansion_limits.value_or(ExpansionLimits{}));
}

PerformanceOptions ResolvedPerformanceOptions::unresolved() const {
    PerformanceOptions options;
    options.expression_pauses = expression_pauses;
    options.arpeggio_adjacent_spread_ = arpeggio_adjacent_spread;
    options.transforms = transforms;
    // Being present, these limits make a later resolve_for_expansion insist on a play order with
    // the same ones.
    options.expansion_limits = expansion_limits;
    options.plan_resource_limits = resource_limits;
    // Filled by position with seven flags of one type, so this order must follow the declaration
    // of PerformanceSwitches; a swapped pair would still build.
    options.switches = PerformanceSwitches{strict,
                                           strict_tempo,
                                           written_dynamics_levels,
                                           articulation_shaping,
                                           realize_grace_notes,
                                           realize_ornaments,
                                           realize_tremolos};
    return options;
}

}  // namespace stavel_performance::options
