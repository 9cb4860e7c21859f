/*
 * Checks how performance options are validated, resolved against expansion limits and turned back
 * into options, and how compile errors and diagnostic codes present or guard their contents.
 * Options are set through a checked setter or by direct field writes, then go through resolve or
 * resolve_for_expansion; the latter yields either a resolved value or an error. The error tests
 * pin exact message text, so changing a printed name or the order of printed fields fails them.
 * Each test builds its own values and shares no state with the others.
 */
#include <gtest/gtest.h>

#include "base/invariant.h"
#include "stavel/performance/diagnostic_code.h"
#include "stavel/performance/options/performance_options.h"

namespace stavel_performance::options {
namespace {

using stavel_model::ratio::Ratio;

TEST(PerformanceOptions, ArpeggioSpreadAcceptsOnlyNonNegativeReducedValues) {
    const PerformanceOptions options;
    EXPECT_EQ(options.with_arpeggio_adjacent_spread(Ratio(1, 40))->arpeggio_adjacent_spread(), Ratio(1, 40));
    EXPECT_TRUE(options.with_arpeggio_adjacent_spread(Ratio(0, 1)).has_value());

    const auto negative = options.with_arpeggio_adjacent_spread(Ratio(-1, 40));
    ASSERT_FALSE(negative.has_value());
    EXPECT_EQ(negative.error().spread, Ratio(-1, 40));
    // The fields are written directly so that the fraction stays 2/80. It equals the accepted 1/40
    // in value, so only its unreduced form can cause the refusal.
    Ratio unreduced;
    unreduced.num = 2;
    unreduced.den = 80;
    EXPECT_FALSE(options.with_arpeggio_adjacent_spread(unreduced).has_value());
    // The setter hands back changed options and leaves the receiver as it was, so after one
    // accepted and two refused spreads this object still has none.
    EXPECT_FALSE(options.arpeggio_adjacent_spread().has_value());
}

TEST(PerformanceOptions, ResolvingForAPlayOrderChecksRequestedExpansionLimits) {
    PerformanceOptions options;
    const ExpansionLimits play_order{10, 20, 30};
    const auto adopted = options.resolve_for_expansion(play_order);
    ASSERT_TRUE(adopted.has_value());
    // With no limits requested, the play order's own 10, 20 and 30 are adopted instead of the
    // defaults.
    EXPECT_EQ(adopted->expansion_limits, play_order);
    EXPECT_EQ(adopted->resource_limits, PlanResourceLimits{});
    EXPECT_FALSE(adopted->strict);

    options.expansion_limits = play_order;
    EXPECT_TRUE(options.resolve_for_expansion(play_order).has_value());

    // Default limits that are set explicitly count as a request, unlike limits left unset, so
    // 1000000 against 10 is a mismatch.
    options.expansion_limits = ExpansionLimits{};
    const auto mismatch = options.resolve_for_expansion(play_order);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().message(),
              "play-order expansion limits ExpansionLimits { max_measure_visits: 10, max_occurrences: 20, "
              "max_transitions: 30 } do not match requested ExpansionLimits { max_measure_visits: 1000000, "
              "max_occurrences: 1000000, max_transitions: 1000000 }");
}

TEST(PerformanceOptions, ResolvedOptionsGiveBackOptionsThatResolveToThem) {
    PerformanceOptions options = *PerformanceOptions{}.with_arpeggio_adjacent_spread(Ratio(1, 40));
    options.switches.strict_limits = true;
    options.switches.realize_tremolos = true;
    options.expression_pauses = ExpressionPauses{Ratio(2, 1), Ratio(1, 2), Ratio(1, 1)};
    const ResolvedPerformanceOptions resolved = options.resolve();
    EXPECT_TRUE(resolved.strict);
    EXPECT_TRUE(resolved.realize_tremolos);
    EXPECT_FALSE(resolved.realize_grace_notes);
    // The round trip must lose nothing, including the spread, the switches and the pause lengths
    // set above.
    EXPECT_EQ(resolved.unresolved().resolve(), resolved);
}

TEST(PerformanceCompileError, MessagesNameTheLimitOrInvariant) {
    EXPECT_EQ(resource_limit_error(PlanResource::Notes, 4'000'000, 4'000'001).message(),
              "plan Notes limit 4000000 exceeded by 4000001");
    EXPECT_EQ(invariant_error(PlanInvariant::PlayOrderAuthority, 0).message(),
              "performance plan invariant PlayOrderAuthority at 0");
    EXPECT_EQ((PerformanceCompileError{compile_error::ExpansionLimitReached{1'000'000, ExpansionLimit::MeasureVisits}}
                   .message()),
              "expansion MeasureVisits limit 1000000 reached");
    EXPECT_EQ((PerformanceCompileError{compile_error::ControllerLifecycle{
                                           {}, plan::ControllerLifecycleIssue::DanglingAttack, plan::PedalKind::Damper}}
                   .message()),
              "Damper controller lifecycle DanglingAttack at SourceId { part: 0, measure: 0, event: 0, member: 0, "
              "component: Rest, ordinal: 0 }");
    EXPECT_EQ((PerformanceCompileError{compile_error::TempoMap{tempo::tempo_error::Overflow{"tempo span duration"}}}
                   .message()),
              "tempo span duration overflow");
}

TEST(DiagnosticCode, CodesCarryThePayloadOfTheirNumber) {
    EXPECT_EQ(std::get<std::uint32_t>(DiagnosticCode::with_index(diagnostic_code::kRetainedPart, 3).payload()), 3U);
    EXPECT_EQ(DiagnosticCode::plain(diagnostic_code::kInstruction).tag(), 10);
    // A code that carries a payload cannot be built without one, and the next line shows that a
    // byte payload is refused for a code that does not take it.
    EXPECT_THROW((void)DiagnosticCode::plain(diagnostic_code::kRetainedPart), base::InvariantViolation);
    EXPECT_THROW((void)DiagnosticCode::with_byte(diagnostic_code::kMeasureLength, 1), base::InvariantViolation);
}

}  // namespace
}  // namespace stavel_performance::options
