/*
 * Expands small scores, built bar by bar from MusicXML pieces, into the order in which their
 * measures are played, and compares the result with a string of letters. Repeats and endings run
 * as one parameterized table, while jumps, limits and findings have tests of their own. `expand`
 * runs without plan options; the tests of index and diagnostic limits resolve options and call
 * `expand_play_order_impl` themselves. Where a test indexes the findings, their sequence matters
 * as well as their kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "musicxml_fixture.h"
#include "stavel/performance/navigation/expand_play_order.h"
#include "stavel/performance/navigation/metadata.h"

namespace stavel_performance::navigation {
namespace {

using stavel_model::ratio::Ratio;
using testing::backward_repeat;
using testing::Bar;
using testing::ending;
using testing::forward_repeat;
using testing::sound_direction;

// The null pointer means no resolved options, so the expansion limits are the only ones passed in.
// If expansion fails, the test is marked failed and an empty order is returned, which plays as an
// empty string.
PlayOrder expand(const stavel_model::score::Score& score, const options::ExpansionLimits& limits = {}) {
    auto order = expand_play_order_impl(score, limits, nullptr);
    EXPECT_TRUE(order.has_value());
    return order ? std::move(*order) : PlayOrder{};
}

/// The played measures as letters, A for the first.
std::string played(const PlayOrder& order) {
    std::string letters;
    for (const MeasureOccurrence& occurrence : order.occurrences) {
        // Measure 0 gives `A` and measure 2 gives `C`; a replayed measure gives its letter again.
        // Capital letters last for the first 26 measures.
        letters.push_back(static_cast<char>('A' + occurrence.measure));
    }
    return letters;
}

std::vector<std::uint32_t> passes(const PlayOrder& order) {
    std::vector<std::uint32_t> result;
    for (const MeasureOccurrence& occurrence : order.occurrences) {
        result.push_back(occurrence.pass);
    }
    return result;
}

template <class Kind>
std::size_t count_of(const PlayOrder& order) {
    return static_cast<std::size_t>(std::ranges::count_if(
        order.diagnostics, [](const PerformanceDiagnostic& d) { return std::holds_alternative<Kind>(d.kind); }));
}

Bar plain() {
    return {};
}
Bar with_right(std::string right) {
    Bar bar;
    bar.right = std::move(right);
    return bar;
}

// `expected` is the letter string of `played`. `name` becomes part of the test's name, so it must
// be unique and hold only letters, digits and underscores.
struct RepeatCase {
    std::string name;
    std::vector<Bar> bars;
    std::string expected;
};

class RepeatStructures : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatStructures, PlayInTheWrittenOrder) {
    EXPECT_EQ(played(expand(testing::score_of(GetParam().bars))), GetParam().expected);
}

std::vector<RepeatCase> repeat_cases() {
    Bar forward;
    forward.left = forward_repeat();
    // The bracket opens on the left barline and closes on the right one, together with the
    // backward repeat that sends the player round again.
    Bar first_ending;
    first_ending.left = ending("1", "start");
    first_ending.right = ending("1", "stop") + backward_repeat();
    Bar second_ending;
    second_ending.left = ending("2", "start");
    second_ending.right = ending("2", "discontinue");

    Bar a_forward = forward;
    Bar b_first = first_ending;
    Bar c_second;
    c_second.left = ending("2", "start");
    c_second.right = ending("2", "stop") + backward_repeat();
    Bar d_third;
    d_third.left = ending("3", "start");
    d_third.right = ending("3", "discontinue");

    Bar b_range = first_ending;
    b_range.left = ending("1-2", "start");
    b_range.right = ending("1-2", "stop") + backward_repeat();
    Bar c_three;
    c_three.left = ending("3", "start");
    c_three.right = ending("3", "discontinue");

    Bar b_second_repeated;
    b_second_repeated.left = ending("2", "start");
    b_second_repeated.right = ending("2", "stop") + backward_repeat();
    // This ending has no stop of its own; in the table, the next bar supplies it.
    Bar c_second_open;
    c_second_open.left = ending("2", "start");

    Bar b_named_far;
    b_named_far.left = ending("155555555", "start");
    b_named_far.right = ending("155555555", "stop") + backward_repeat();
    Bar c_third_after_gap = d_third;

    // `times` counts all playings, not the extra ones: 3 gives ABABABC, and 0 still plays the
    // passage once, giving ABC.
    Bar thrice = with_right("<repeat direction=\"backward\" times=\"3\"/>");
    Bar once = with_right("<repeat direction=\"backward\" times=\"0\"/>");

    // In the first case B opens the repeat: A, then B and C on pass 1, B again, C skipped for D on
    // pass 2, then E and F, which gives ABCBDEF. With no forward sign, a repeat goes back to the
    // start or to just after the last closed repeat, hence AABB and ABABCC. A range such as 1-2
    // plays its bar on both passes before ending 3: ABABAC.
    return {
        {"FirstAndSecondEnding", {plain(), forward, first_ending, second_ending, plain(), plain()}, "ABCBDEF"},
        {"TwoRepeatsWithoutStart", {with_right(backward_repeat()), with_right(backward_repeat())}, "AABB"},
        {"ThreeEndingsOfOnePassage", {a_forward, b_first, c_second, d_third}, "ABACAD"},
        {"EndingRange", {a_forward, b_range, c_three}, "ABABAC"},
        {"RepeatAfterEndingsStartsAfterTheirGroup",
         {a_forward, first_ending, second_ending, with_right(backward_repeat())},
         "ABACDD"},
        {"RepeatAfterARepeatStartsAfterIt",
         {plain(), with_right(backward_repeat()), with_right(backward_repeat())},
         "ABABCC"},
        {"LoneBackwardRepeat", {plain(), plain(), plain(), with_right(backward_repeat()), plain()}, "ABCDABCDE"},
        {"WrittenTimes", {forward, thrice, plain()}, "ABABABC"},
        {"ZeroTimes", {forward, once, plain()}, "ABC"},
        {"LoneFirstEndingIsStillRepeated", {a_forward, first_ending, plain()}, "ABAC"},
        // The second pass plays the strain with neither ending.
        {"EndingsOneAndThree", {a_forward, b_first, c_third_after_gap}, "ABAAC"},
        // A pass no musician would reach is not waited for: the strain goes round as often as its second ending
        // asks, and the far ending is never played.
        {"AnEndingNamesAPassOutOfReach", {a_forward, b_named_far, second_ending, plain()}, "AACD"},
        // The last repeat's own section is closed from inside by the first: it is taken once, not for ever.
        {"RepeatClosedFromInsideItsSectionIsTakenOnce",
         {a_forward, b_second_repeated, c_second_open, with_right(ending("2", "stop")), b_second_repeated},
         "AABCDEABCDE"},
    };
}

INSTANTIATE_TEST_SUITE_P(PlayOrder, RepeatStructures, ::testing::ValuesIn(repeat_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(PlayOrder, OccurrencesTileTheTimelineWithPassesAndOpenSections) {
    Bar forward;
    forward.left = forward_repeat();
    Bar first_ending;
    first_ending.left = ending("1", "start");
    first_ending.right = ending("1", "stop") + backward_repeat();
    Bar second_ending;
    second_ending.left = ending("2", "start");
    second_ending.right = ending("2", "discontinue");
    const PlayOrder order =
        expand(testing::score_of({plain(), forward, first_ending, second_ending, plain(), plain()}));
    ASSERT_EQ(order.occurrences.size(), 7U);
    // Each default bar lasts four quarters, so occurrence 3, the second B, runs from 12 to 16.
    // Starts follow playing time, not the place in the score.
    for (std::uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(order.occurrences[i].index, i);
        EXPECT_EQ(order.occurrences[i].start, Ratio(4 * i, 1));
        EXPECT_EQ(order.occurrences[i].end, Ratio(4 * i + 4, 1));
    }
    // For ABCBDEF: A, B and C are on pass 1, then B and D on pass 2. E and F lie after the repeat
    // and fall back to 1.
    EXPECT_EQ(passes(order), (std::vector<std::uint32_t>{1, 1, 1, 2, 2, 1, 1}));
    EXPECT_EQ(order.occurrences[1].depth, 1U);
    EXPECT_FALSE(order.truncated);
    EXPECT_TRUE(order.diagnostics.empty());
}

TEST(PlayOrder, RepeatsWithoutAStartAreReportedOnce) {
    const PlayOrder lone = expand(testing::score_of({plain(), plain(), plain(), with_right(backward_repeat())}));
    EXPECT_EQ(count_of<diagnostic::ImplicitRepeatFrame>(lone), 1U);

    Bar zero = with_right("<repeat direction=\"backward\" times=\"0\"/>");
    EXPECT_EQ(count_of<diagnostic::ZeroRepeatTimes>(expand(testing::score_of({zero}))), 1U);

    // The forward repeat at B is never closed, so the bars play straight through, and the finding
    // gives the measure where it opened, index 1.
    Bar open;
    open.left = forward_repeat();
    const PlayOrder unclosed = expand(testing::score_of({plain(), open, plain()}));
    EXPECT_EQ(played(unclosed), "ABC");
    ASSERT_EQ(count_of<diagnostic::UnclosedRepeatFrame>(unclosed), 1U);
    EXPECT_EQ(std::get<diagnostic::UnclosedRepeatFrame>(unclosed.diagnostics[0].kind).start, 1U);
}

// The repeat gives ABAB and passes over the Fine, C sends the player back to A, and now the Fine
// ends the piece at B. Fine and backward repeat share that bar, so taking the repeat after the
// jump would add bars to ABABCAB.
TEST(PlayOrder, DaCapoAlFineStopsAtTheFineAndSkipsRepeatsAfterTheJump) {
    Bar repeat_start;
    repeat_start.left = forward_repeat();
    Bar fine = with_right(backward_repeat());
    fine.after = sound_direction("<words>Fine</words>", "fine=\"yes\"");
    Bar da_capo;
    da_capo.after = sound_direction("<words>D.C. al Fine</words>", "dacapo=\"yes\"");
    const PlayOrder order = expand(testing::score_of({repeat_start, fine, da_capo}));
    EXPECT_EQ(played(order), "ABABCAB");
    EXPECT_FALSE(order.truncated);
}

// On the first way through, the To Coda in C is passed over. D jumps back to B, and after C the
// player goes to the coda at F, so D is not replayed and E is never heard: ABCDBCF.
TEST(PlayOrder, DalSegnoAndToCodaJumpToTheirSigns) {
    Bar segno;
    segno.before = sound_direction("<segno/>", "segno=\"S\"");
    Bar to_coda;
    to_coda.after = sound_direction("<words>To Coda</words>", "tocoda=\"C\"");
    Bar dal_segno;
    dal_segno.after = sound_direction("<words>D.S.</words>", "dalsegno=\"S\"");
    Bar coda;
    coda.before = sound_direction("<coda/>", "coda=\"C\"");
    const PlayOrder order = expand(testing::score_of({plain(), segno, to_coda, dal_segno, plain(), coda}));
    EXPECT_EQ(played(order), "ABCDBCF");
    EXPECT_TRUE(order.diagnostics.empty());
}

// Both jumps sit on one `sound` element. Da capo wins and gives ABCABC; dal segno would have
// returned to B and given ABCBC. The finding records both sides, and the size is a lower bound, so
// further findings do not fail the test.
TEST(PlayOrder, TheFirstOfTwoInstructionsAtOneBoundaryWins) {
    Bar segno;
    segno.before = sound_direction("<segno/>", "segno=\"S\"");
    Bar both;
    both.after = sound_direction("<words>D.C.</words>", "dacapo=\"yes\" dalsegno=\"S\"");
    const PlayOrder order = expand(testing::score_of({plain(), segno, both}));
    EXPECT_EQ(played(order), "ABCABC");
    ASSERT_GE(order.diagnostics.size(), 1U);
    const auto& conflict = std::get<diagnostic::ConflictingNavigation>(order.diagnostics[0].kind);
    EXPECT_TRUE(std::holds_alternative<stavel_model::score::navigation::DaCapo>(conflict.winner));
    EXPECT_TRUE(std::holds_alternative<stavel_model::score::navigation::DalSegno>(conflict.loser));
}

// The sign's name has outer and repeated spaces, the instruction's has a single one; they meet
// only if spaces are trimmed and collapsed before the comparison. C then jumps to B, giving
// ABCBCD.
TEST(PlayOrder, JumpTargetsAreFoundByTheirNormalizedNames) {
    Bar segno;
    segno.before = sound_direction("<segno/>", "segno=\"  al   segno \"");
    Bar dal_segno;
    dal_segno.after = sound_direction("<words>D.S.</words>", "dalsegno=\"al segno\"");
    EXPECT_EQ(played(expand(testing::score_of({plain(), segno, dal_segno, plain()}))), "ABCBCD");
}

TEST(PlayOrder, AnUnknownTargetFallsBackToTheOnlySignAndNamesTheInstruction) {
    Bar segno;
    segno.before = sound_direction("<segno/>", "segno=\"S\"");
    Bar dal_segno;
    // No sign is called `T`, but the score has a single segno, so the jump goes there and the name
    // is reported.
    dal_segno.after = sound_direction("<words>D.S.</words>", "dalsegno=\"T\"");
    const stavel_model::score::Score score = testing::score_of({plain(), segno, dal_segno});
    const PlayOrder order = expand(score);
    EXPECT_EQ(played(order), "ABCBC");
    // The unresolved name, then the instruction met again after it was used.
    ASSERT_EQ(order.diagnostics.size(), 2U);
    EXPECT_TRUE(std::holds_alternative<diagnostic::NavigationActionReused>(order.diagnostics[1].kind));
    EXPECT_EQ(order.diagnostics[1].source, order.diagnostics[0].source);
    const PerformanceDiagnostic& unresolved = order.diagnostics[0];
    EXPECT_TRUE(std::holds_alternative<diagnostic::UnresolvedNavigationTarget>(unresolved.kind));
    EXPECT_EQ(unresolved.code, DiagnosticCode::with_index(diagnostic_code::kSingleFallback, 1));
    // The instruction is named as the plan's navigation marker names it: its event in stored order, the action
    // as ordinal.
    const auto& events = score.parts[0].measures[2].events;
    // The event index is searched for rather than assumed, so the test does not depend on where
    // the direction lands among the bar's events.
    const auto direction = std::ranges::find_if(
        events, [](const auto& e) { return std::holds_alternative<stavel_model::score::DirectionMark>(e.kind); });
    const SourceId expected{
        0, 2, static_cast<std::uint32_t>(direction - events.begin()), 0, stavel_model::identity::ComponentKind::Other,
        0};
    EXPECT_EQ(unresolved.source, expected);
    EXPECT_EQ(unresolved.severity, 1);
    EXPECT_EQ(unresolved.stage, 1);
}

TEST(PlayOrder, LimitsEndTheOrderEarly) {
    const auto five = testing::score_of({plain(), plain(), plain(), plain(), plain()});
    // The first limit counts measure visits: three of five bars are played, then the order is cut,
    // marked as truncated and given one finding. The other two are set high so that they cannot
    // interfere.
    const PlayOrder order = expand(five, {3, 1'000'000, 1'000'000});
    EXPECT_EQ(order.occurrences.size(), 3U);
    EXPECT_TRUE(order.truncated);
    ASSERT_EQ(order.diagnostics.size(), 1U);
    EXPECT_EQ(std::get<diagnostic::ExpansionLimitReached>(order.diagnostics[0].kind),
              (diagnostic::ExpansionLimitReached{options::ExpansionLimit::MeasureVisits, 3}));

    // Repeats that would go on for ever stop at the occurrences.
    Bar many = with_right("<repeat direction=\"backward\" times=\"1000\"/>");
    // A thousand playings of one bar would give a thousand occurrences; the second limit cuts them
    // at 4.
    const PlayOrder loop = expand(testing::score_of({many}), {1'000'000, 4, 1'000'000});
    EXPECT_EQ(loop.occurrences.size(), 4U);
    EXPECT_TRUE(loop.truncated);
}

TEST(PlayOrder, EmptyScoreHasAnEmptyOrder) {
    const PlayOrder order = expand(stavel_model::score::Score{});
    EXPECT_TRUE(order.occurrences.empty());
    EXPECT_FALSE(order.truncated);
}

TEST(PlayOrder, SameSemanticExpansionIgnoresTheCounts) {
    const auto score = testing::score_of({plain(), with_right(backward_repeat())});
    PlayOrder a = expand(score);
    PlayOrder b = a;
    // The total tells how many findings arose, not what is played, so the semantic comparison
    // skips it while `==` does not.
    b.diagnostics_total += 5;
    EXPECT_TRUE(a.same_semantic_expansion(b));
    EXPECT_FALSE(a == b);
}

TEST(PlayOrder, IndexEntriesOverTheLimitEmptyTheOrderOrFailWhenStrict) {
    options::PerformanceOptions options;
    options::PlanResourceLimits limits;
    limits.max_index_entries = 3;
    options.plan_resource_limits = limits;
    const auto score = testing::score_of({plain(), plain(), plain()});
    const options::ResolvedPerformanceOptions lenient = options.resolve();
    // Three measures ask for 6 entries against a limit of 3. Without strict limits the call still
    // succeeds, but occurrences and lanes are both emptied, not cut at the limit, and one finding
    // holds the 6.
    const auto emptied = expand_play_order_impl(score, {}, &lenient);
    ASSERT_TRUE(emptied.has_value());
    EXPECT_TRUE(emptied->occurrences.empty());
    EXPECT_TRUE(emptied->lanes.empty());
    ASSERT_EQ(emptied->diagnostics.size(), 1U);
    EXPECT_EQ(std::get<diagnostic::ResourceLimit>(emptied->diagnostics[0].kind).requested, 6U);

    // `lenient` was resolved earlier, so the switch takes effect through a second `resolve`. The
    // same shortage is now an error, not a finding.
    options.switches.strict_limits = true;
    const options::ResolvedPerformanceOptions strict = options.resolve();
    const auto failed = expand_play_order_impl(score, {}, &strict);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "plan IndexEntries limit 3 exceeded by 6");
}

TEST(PlayOrder, DiagnosticsOverTheLimitEndWithTheirCount) {
    Bar zero = with_right("<repeat direction=\"backward\" times=\"0\"/>");
    options::PerformanceOptions options;
    options::PlanResourceLimits limits;
    limits.max_diagnostics = 2;
    options.plan_resource_limits = limits;
    const options::ResolvedPerformanceOptions resolved = options.resolve();
    // Four bars raise eight findings. With room for two, the last kept slot holds the limit's own
    // finding, which leaves one for the rest; `diagnostics_total` and `requested` both still say
    // 8.
    const auto order = expand_play_order_impl(testing::score_of({zero, zero, zero, zero}), {}, &resolved);
    ASSERT_TRUE(order.has_value());
    ASSERT_EQ(order->diagnostics.size(), 2U);
    EXPECT_EQ(order->diagnostics_total, 8U);
    EXPECT_EQ(std::get<diagnostic::ResourceLimit>(order->diagnostics[1].kind).requested, 8U);
}

}  // namespace
}  // namespace stavel_performance::navigation
