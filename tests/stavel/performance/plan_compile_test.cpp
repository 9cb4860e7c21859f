// A score compiled into a plan: notes and their ties, the clock, controls, markers, pauses, limits, routing and
// indexes, as a musician would hear them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "plan_test_support.h"
#include "stavel/performance/navigation/expand_play_order.h"
#include "stavel/performance/normalize/normalize.h"

namespace stavel_performance::testing {
namespace {

using plan::EventOrderClass;
using plan::PerformancePlan;
using stavel_model::ratio::Ratio;
using Spans = std::vector<std::pair<Ratio, Ratio>>;

TEST(PlanCompile, TwoBarsPlayAtTheDefaultTempo) {
    const PerformancePlan plan = compiled(score_of({Bar{}, Bar{}}));
    ASSERT_EQ(plan.notes.size(), 2U);
    // Positions are in quarter notes, so each whole-note bar spans 4. At the default of 120
    // quarters a minute a quarter lasts half a second, which puts the first end at 2'000'000'000
    // ns.
    EXPECT_EQ(spans_of(plan), (Spans{{Ratio(), Ratio(4, 1)}, {Ratio(4, 1), Ratio(8, 1)}}));
    EXPECT_EQ(plan.notes[0].start_ns, 0U);
    EXPECT_EQ(plan.notes[0].end_ns, 2'000'000'000U);
    EXPECT_EQ(plan.notes[1].end_ns, 4'000'000'000U);
    EXPECT_EQ(plan.notes[1].id, 1U);
    // With no dynamic mark and no dynamics attribute in the score, a note gets 90/127.
    EXPECT_EQ(plan.notes[0].velocity, Ratio(90, 127));
    // An untied note still has one tie member, namely itself.
    EXPECT_EQ(plan.tie_members_of(plan.notes[1]).size(), 1U);
    EXPECT_EQ(plan.tempo_map.end_ns, 4'000'000'000U);
    EXPECT_EQ(plan.options.resource_limits, options::PlanResourceLimits{});
    EXPECT_EQ(findings_of<diagnostic::DefaultInitialTempo>(plan).size(), 1U);
    EXPECT_EQ(plan.indexes.occurrence_ranges.size(), 2U);
    // Two entries a note, its start and its end, give 4 for two notes.
    EXPECT_EQ(plan.indexes.time_index.size(), 4U);
    EXPECT_NE(plan.id, fingerprint::PerformancePlanId{});
    // The id must depend on the content alone: compiling an equal score a second time has to give
    // the same id.
    EXPECT_EQ(compiled(score_of({Bar{}, Bar{}})).id, plan.id);
}

TEST(PlanCompile, TiesJoinAcrossTheBarline) {
    const PerformancePlan plan = compiled(score_of({bar_of(tie_start()), bar_of(tie_stop())}));
    ASSERT_EQ(plan.notes.size(), 1U);
    EXPECT_EQ(spans_of(plan), (Spans{{Ratio(), Ratio(8, 1)}}));
    const auto members = plan.tie_members_of(plan.notes[0]);
    ASSERT_EQ(members.size(), 2U);
    // A joined note takes its source from the first member of its chain. The later member keeps
    // its own source and written start, so the place in the second bar where the tie continues can
    // still be found.
    EXPECT_EQ(members[0].source, plan.notes[0].source);
    EXPECT_EQ(members[1].source.measure, 1U);
    EXPECT_EQ(members[1].written_start, Ratio(4, 1));
}

TEST(PlanCompile, ATieBackToTheRepeatJoinsOnTheSecondPass) {
    // time-only limits a tie to the named passes. The stop in the first bar counts on pass 2 only
    // and the start in the last bar on pass 1 only, so the single place where both are active is
    // the jump back.
    Bar first = bar_of(note_xml(4, "<tie type=\"stop\" time-only=\"2\"/>"));
    first.left = forward_repeat();
    Bar last = bar_of(note_xml(4, "<tie type=\"start\" time-only=\"1\"/>"));
    last.right = backward_repeat();
    const PerformancePlan plan = compiled(score_of({first, last}));
    // The bars play as 0, 1, 0, 1. The last bar of pass 1 (4 to 8) joins the first bar of pass 2
    // (8 to 12) into one note from 4 to 12, while the outer two bars stay separate.
    EXPECT_EQ(spans_of(plan),
              (Spans{{Ratio(), Ratio(4, 1)}, {Ratio(4, 1), Ratio(12, 1)}, {Ratio(12, 1), Ratio(16, 1)}}));
    const auto joined = plan.tie_members_of(plan.notes[1]);
    ASSERT_EQ(joined.size(), 2U);
    // Occurrences count played bars, not written ones: the chain runs from occurrence 1 to
    // occurrence 2 although the written measure goes back from 1 to 0.
    EXPECT_EQ(joined[0].occurrence, 1U);
    EXPECT_EQ(joined[1].occurrence, 2U);
    EXPECT_EQ(joined[1].source.measure, 0U);
    // The stop that is not active on its pass is reported once. It does not make the compile fail,
    // and its note simply sounds alone.
    const auto inactive = findings_of<diagnostic::TieContinuationInactive>(plan);
    ASSERT_EQ(inactive.size(), 1U);
    EXPECT_EQ(inactive[0].kind, DiagnosticKind(diagnostic::TieContinuationInactive{1}));
    EXPECT_EQ(inactive[0].code, DiagnosticCode::plain(diagnostic_code::kContinuationInactive));
    EXPECT_EQ(inactive[0].severity, 0U);
}

TEST(PlanCompile, EndingRangesAndUnresolvedJumpsStillGiveAValidatedPerformance) {
    // Endings "1-2" and "3" close one repeated passage; a dal segno with no sign to go to warns and plays on.
    Bar opening;
    opening.left = forward_repeat();
    Bar first_endings;
    first_endings.left = ending("1-2", "start");
    first_endings.right = ending("1-2", "stop") + backward_repeat();
    Bar last_ending;
    last_ending.left = ending("3", "start");
    last_ending.right = ending("3", "discontinue");
    last_ending.after = sound_direction("<words>D.S.</words>", "dalsegno=\"nowhere\"");
    const PerformancePlan plan = compiled(score_of({opening, first_endings, last_ending}));
    std::vector<std::uint32_t> measures;
    for (const auto& occurrence : plan.occurrences) {
        measures.push_back(occurrence.measure);
    }
    // Passes 1 and 2 take the "1-2" ending and pass 3 takes the "3" ending, which gives bars 0 1,
    // 0 1, 0 2. Each of the six played bars holds one note.
    EXPECT_EQ(measures, (std::vector<std::uint32_t>{0, 1, 0, 1, 0, 2}));
    EXPECT_EQ(plan.notes.size(), 6U);
    const auto unresolved = findings_of<diagnostic::UnresolvedNavigationTarget>(plan);
    ASSERT_EQ(unresolved.size(), 1U);
    EXPECT_TRUE(unresolved[0].source.has_value());
}

TEST(PlanCompile, AnEmptyPickupAndAWedgeAloneStillGiveAValidatedPerformance) {
    Bar empty_pickup = bar_of("");
    // The bar is marked implicit but has no content from which a shorter pickup length could be
    // read.
    empty_pickup.attributes = "implicit=\"yes\"";
    const Bar swelling = bar_of(note_xml(2) + direction("<wedge type=\"crescendo\"/>") + note_xml(2) +
                                direction("<wedge type=\"stop\"/>"));
    const PerformancePlan plan = compiled(score_of({empty_pickup, swelling}));
    ASSERT_EQ(plan.notes.size(), 2U);
    // The empty bar still takes up 4 quarters, so the first note starts at 4 and not at 0, and the
    // odd length is reported as a finding.
    EXPECT_EQ(plan.notes[0].start, Ratio(4, 1));
    EXPECT_FALSE(findings_of<diagnostic::InvalidMeasureLength>(plan).empty());
    const auto hairpins = controls_of<plan::control_kind::Hairpin>(plan);
    // The two ends of the wedge become separate controls. The bar starts at 4 and the wedge opens
    // after a half note, hence 6, and it stops after the second half note, hence 8. No dynamic
    // mark is needed for them to be kept.
    ASSERT_EQ(hairpins.size(), 2U);
    EXPECT_EQ(hairpins[0].qstamp, Ratio(6, 1));
    EXPECT_EQ(hairpins[1].qstamp, Ratio(8, 1));
    EXPECT_EQ(std::get<plan::control_kind::Hairpin>(hairpins[0].kind).wedge, stavel_model::score::WedgeType::Crescendo);
    EXPECT_EQ(std::get<plan::control_kind::Hairpin>(hairpins[1].kind).wedge, stavel_model::score::WedgeType::Stop);
}

TEST(PlanCompile, ANoteTiedIntoBothEndingsJoinsEachOnItsPass) {
    // One written tie start has to serve two different followers, since the bar after the opening
    // is measure 1 on the first pass and measure 2 on the second.
    Bar opening = bar_of(tie_start());
    opening.left = forward_repeat();
    Bar first = bar_of(tie_stop());
    first.left = ending("1", "start");
    first.right = ending("1", "stop") + backward_repeat();
    Bar second = bar_of(tie_stop());
    second.left = ending("2", "start");
    second.right = ending("2", "discontinue");
    const PerformancePlan plan = compiled(score_of({opening, first, second}));
    // The first pass joins 0 to 4 with 4 to 8, and the second joins 8 to 12 with 12 to 16.
    // Following the written order instead of the played order would leave the second ending
    // without its partner.
    EXPECT_EQ(spans_of(plan), (Spans{{Ratio(), Ratio(8, 1)}, {Ratio(8, 1), Ratio(16, 1)}}));
    ASSERT_EQ(plan.notes.size(), 2U);
    const auto second_pass = plan.tie_members_of(plan.notes[1]);
    ASSERT_EQ(second_pass.size(), 2U);
    EXPECT_EQ(second_pass[1].source.measure, 2U);
}

TEST(PlanCompile, ANoteTiedIntoTheFirstEndingIsHeldIntoTheSecond) {
    Bar opening = bar_of(tie_start());
    opening.left = forward_repeat();
    Bar first = bar_of(tie_stop());
    first.left = ending("1", "start");
    first.right = ending("1", "stop") + backward_repeat();
    // Unlike the previous test, the second ending has a plain note with no tie stop, so here the
    // join has to come from the tie start and the first ending's stop.
    Bar second = bar_of(note_xml(4));
    second.left = ending("2", "start");
    second.right = ending("2", "discontinue");
    const PerformancePlan plan = compiled(score_of({opening, first, second}));
    EXPECT_EQ(spans_of(plan), (Spans{{Ratio(), Ratio(8, 1)}, {Ratio(8, 1), Ratio(16, 1)}}));
    ASSERT_EQ(plan.notes.size(), 2U);
    const auto second_pass = plan.tie_members_of(plan.notes[1]);
    ASSERT_EQ(second_pass.size(), 2U);
    EXPECT_EQ(second_pass[1].source.measure, 2U);
    // Since the second pass finds a continuation in measure 2, its tie start must not also be
    // reported as left open.
    EXPECT_TRUE(findings_of<diagnostic::OpenTieAtEnd>(plan).empty());
}

TEST(PlanCompile, TempoMarksSetTheClock) {
    const PerformancePlan plan =
        compiled(score_of({bar_of(note_xml(4), metronome(60)), bar_of(note_xml(4), metronome(120))}));
    ASSERT_EQ(plan.tempo_points.size(), 2U);
    // Four quarters at 60 a minute last 4 s and four at 120 last 2 s, so the second bar runs from
    // 4 s to 6 s. The new tempo must apply from its own position on and leave earlier time
    // unchanged.
    EXPECT_EQ(plan.notes[0].end_ns, 4'000'000'000U);
    EXPECT_EQ(plan.notes[1].start_ns, 4'000'000'000U);
    EXPECT_EQ(plan.notes[1].end_ns, 6'000'000'000U);
    EXPECT_TRUE(findings_of<diagnostic::DefaultInitialTempo>(plan).empty());

    const PerformancePlan two_parts = compiled(score_of(
        std::vector<std::vector<Bar>>{{bar_of(note_xml(4), metronome(100))}, {bar_of(note_xml(4), metronome(120))}}));
    // Both parts set a tempo at position 0. The clock is shared, so only one point may remain: the
    // lower part's 100 wins, and the finding's source is the mark of part 1 that lost.
    ASSERT_EQ(two_parts.tempo_points.size(), 1U);
    EXPECT_EQ(two_parts.tempo_points[0].tempo, Ratio(100, 1));
    const auto conflicts = findings_of<diagnostic::LaneConflict>(two_parts);
    ASSERT_EQ(conflicts.size(), 1U);
    EXPECT_EQ(conflicts[0].kind, DiagnosticKind(diagnostic::LaneConflict{"tempo", Ratio(), 0, 1}));
    EXPECT_EQ(conflicts[0].source->part, 1U);
}

TEST(PlanCompile, ManyDifferentTempiStillGiveAPerformance) {
    // All 27 tempi are different primes, so an exact sum of the bar lengths has their product as
    // its denominator. That is more than 2 to the 170th, far beyond a 64-bit or 128-bit integer,
    // and the compile must succeed all the same.
    const std::vector<int> tempi{97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163,
                                 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233};
    std::vector<Bar> bars;
    double expected = 0;
    for (int tempo : tempi) {
        bars.push_back(bar_of(note_xml(4), metronome(tempo)));
        expected += 4 * 60e9 / tempo;
    }
    const PerformancePlan plan = compiled(score_of(bars));
    EXPECT_EQ(plan.tempo_points.size(), tempi.size());
    EXPECT_EQ(plan.notes.size(), tempi.size());
    // The expected total is summed in floating point, so the comparison allows 100 ns over the
    // whole piece instead of asking for equality.
    EXPECT_NEAR(static_cast<double>(plan.tempo_map.end_ns), expected, 100.0);
}

TEST(PlanCompile, SoundDynamicsOutrankTheWrittenMarkAndSetVelocities) {
    // The direction carries a written forte and a sound value for the same moment, so that the
    // test can tell which of them decides.
    const std::string forte = direction("<dynamics><f/></dynamics>", "dynamics=\"80\"");
    const PerformancePlan plan =
        compiled(score_of({bar_of(note_xml(4), forte), bar_of("<note dynamics=\"100\"><pitch><step>D</step><octave>4"
                                                              "</octave></pitch><duration>4</duration><type>whole"
                                                              "</type></note>")}));
    const auto dynamics = controls_of<plan::control_kind::Dynamics>(plan);
    ASSERT_EQ(dynamics.size(), 1U);
    // The sound value is a percentage of 90, so 80 gives 72 and thus 72/127. The written forte
    // would have given 84/127, and it leaves no control of its own behind.
    EXPECT_EQ(std::get<plan::control_kind::Dynamics>(dynamics[0].kind).value, Ratio(72, 127));
    EXPECT_TRUE(controls_of<plan::control_kind::WrittenDynamic>(plan).empty());
    EXPECT_EQ(plan.notes[0].velocity, Ratio(72, 127));
    // The note's own dynamics attribute overrides the 72/127 still in force from the first bar:
    // 100 percent of 90 is 90/127.
    EXPECT_EQ(plan.notes[1].velocity, Ratio(90, 127));
}

TEST(PlanCompile, WrittenMarksSetVelocitiesUnlessSwitchedOff) {
    const auto score = score_of({bar_of(note_xml(4), direction("<dynamics><p/></dynamics>")),
                                 bar_of(note_xml(4), direction("<dynamics><f/></dynamics>"))});
    struct Case {
        // Three states are needed, because an unset switch is not the same as false: unset behaves
        // like true and uses the written levels.
        std::optional<bool> written_levels;
        Ratio piano;
        Ratio forte;
    };
    for (const Case& c : {Case{std::nullopt, Ratio(40, 127), Ratio(84, 127)},
                          Case{true, Ratio(40, 127), Ratio(84, 127)}, Case{false, Ratio(90, 127), Ratio(90, 127)}}) {
        options::PerformanceOptions options;
        // Switched off, both marks stop affecting velocity, and piano and forte alike fall back to
        // 90/127.
        options.switches.written_dynamics_levels = c.written_levels;
        const PerformancePlan plan = compiled(score, options);
        ASSERT_EQ(plan.notes.size(), 2U);
        EXPECT_EQ(plan.notes[0].velocity, c.piano) << c.written_levels.has_value();
        EXPECT_EQ(plan.notes[1].velocity, c.forte) << c.written_levels.has_value();
    }
}

TEST(PlanCompile, AHairpinBetweenTwoMarksBecomesAStaircase) {
    options::PerformanceOptions options;
    options.switches.written_dynamics_levels = true;
    // The text closes one direction-type and opens another, so that a single direction holds both
    // the mark and the wedge and both fall on the same position.
    const std::string crescendo = direction(
        "<dynamics><p/></dynamics></direction-type><direction-type>"
        "<wedge type=\"crescendo\"/>");
    const std::string stop = direction(
        "<dynamics><f/></dynamics></direction-type><direction-type>"
        "<wedge type=\"stop\"/>");
    const PerformancePlan plan =
        compiled(score_of({bar_of(note_xml(4), crescendo), bar_of(note_xml(4), stop)}), options);
    const auto levels = controls_of<plan::control_kind::DynamicLevel>(plan);
    // Piano is 40/127 and forte 84/127. The line between them passes the midpoint between
    // neighbouring velocities 44 times, and each passing gives one step.
    ASSERT_EQ(levels.size(), 46U);  // the two written marks and 44 crossings
    std::vector<plan::PerformedControl> crossings;
    // Written marks and steps share one control kind, so the steps are told apart by their source,
    // which is the hairpin.
    std::ranges::copy_if(levels, std::back_inserter(crossings), [](const plan::PerformedControl& c) {
        return c.source.component.kind() == stavel_model::identity::ComponentKind::Hairpin;
    });
    ASSERT_EQ(crossings.size(), 44U);
    // The line rises 44 levels in 4 quarters, or 11 a quarter. It reaches 40.5 after half a level,
    // at 1/22, and 40.5/127 is 81/254.
    EXPECT_EQ(crossings.front().qstamp, Ratio(1, 22));
    EXPECT_EQ(std::get<plan::control_kind::DynamicLevel>(crossings.front().kind).value, Ratio(81, 254));
    // The last midpoint is 83.5, which is 43.5 levels up: 43.5/11 is 87/22, and 83.5/127 is
    // 167/254. The forte itself then sets 84/127 at 4.
    EXPECT_EQ(crossings.back().qstamp, Ratio(87, 22));
    EXPECT_EQ(std::get<plan::control_kind::DynamicLevel>(crossings.back().kind).value, Ratio(167, 254));
    EXPECT_EQ(plan.notes[0].velocity, Ratio(40, 127));
    // The note starting at the hairpin's end takes the full forte, not the last step below it.
    EXPECT_EQ(plan.notes[1].velocity, Ratio(84, 127));
}

TEST(PlanCompile, PedalMarksPressAndReleaseTheDamper) {
    const PerformancePlan plan = compiled(score_of({bar_of(note_xml(4), direction("<pedal type=\"start\"/>")),
                                                    bar_of(note_xml(4), direction("<pedal type=\"stop\"/>"))}));
    const auto pedals = controls_of<plan::control_kind::Pedal>(plan);
    ASSERT_EQ(pedals.size(), 2U);
    EXPECT_EQ(pedals[0].qstamp, Ratio());
    // Press and release have different order classes, so events that share a position can be
    // sorted by what they do and not by their order in the score.
    EXPECT_EQ(pedals[0].order_class, EventOrderClass::Control);
    EXPECT_EQ(pedals[1].qstamp, Ratio(4, 1));
    EXPECT_EQ(pedals[1].order_class, EventOrderClass::PedalRelease);
    // A release is a pedal control with value 0, not a separate kind.
    EXPECT_EQ(std::get<plan::control_kind::Pedal>(pedals[1].kind).value, Ratio());

    // A stop with no earlier start: a lenient compile reports it and leaves the control out, while
    // a strict one refuses the whole score.
    const auto unmatched = score_of({bar_of(note_xml(4), direction("<pedal type=\"stop\"/>"))});
    const PerformancePlan lenient = compiled(unmatched);
    ASSERT_EQ(findings_of<diagnostic::ControllerLifecycle>(lenient).size(), 1U);
    EXPECT_TRUE(controls_of<plan::control_kind::Pedal>(lenient).empty());

    options::PerformanceOptions strict;
    strict.switches.strict_limits = true;
    EXPECT_EQ(compile_failure(unmatched, strict).message(),
              "Damper controller lifecycle UnmatchedRelease at SourceId { part: 0, measure: 0, event: 0, member: 0, "
              "component: Pedal, ordinal: 0 }");
    // The opposite case, a pedal pressed and never released. The error is tied to the press, since
    // there is no release to point to.
    const auto dangling = score_of({bar_of(note_xml(4), direction("<pedal type=\"start\"/>"))});
    EXPECT_EQ(compile_failure(dangling, strict).value,
              options::PerformanceCompileError(options::compile_error::ControllerLifecycle{
                                                   {0, 0, 0, 0, stavel_model::identity::ComponentKind::Pedal, 0},
                                                   plan::ControllerLifecycleIssue::DanglingAttack,
                                                   plan::PedalKind::Damper})
                  .value);
}

TEST(PlanCompile, RehearsalMarksBelongToTheLowestPartAndWordsToEvery) {
    // Both parts get the same words in every call, so only the rehearsal text differs between the
    // two scores below.
    const auto marks = [](std::string_view rehearsal) {
        return direction("<rehearsal>" + std::string(rehearsal) + "</rehearsal>") + direction("<words>dolce</words>");
    };
    const PerformancePlan same = compiled(
        score_of(std::vector<std::vector<Bar>>{{bar_of(note_xml(4), marks("A"))}, {bar_of(note_xml(4), marks("A"))}}));
    // Two parts with a rehearsal mark and words each offer four markers. The words are kept for
    // both parts, while the equal rehearsal marks merge into one, which makes three.
    ASSERT_EQ(same.markers.size(), 3U);
    EXPECT_TRUE(std::holds_alternative<plan::marker_kind::Expression>(same.markers[0].kind));
    EXPECT_EQ(same.markers[0].source.part, 0U);
    EXPECT_EQ(same.markers[1].source.part, 1U);
    EXPECT_EQ(same.markers[2].kind, plan::PerformanceMarkerKind(plan::marker_kind::Rehearsal{SharedText("A")}));
    // Parts repeating the same letter agree with each other, so no conflict is reported; only a
    // different text, A against B, counts as one.
    EXPECT_TRUE(findings_of<diagnostic::LaneConflict>(same).empty());

    const PerformancePlan differing = compiled(
        score_of(std::vector<std::vector<Bar>>{{bar_of(note_xml(4), marks("A"))}, {bar_of(note_xml(4), marks("B"))}}));
    const auto conflicts = findings_of<diagnostic::LaneConflict>(differing);
    ASSERT_EQ(conflicts.size(), 1U);
    EXPECT_EQ(std::get<diagnostic::LaneConflict>(conflicts[0].kind).lane, "rehearsal");
}

TEST(PlanCompile, EveryPassOfAMeasureHasItsMeterAndKeyAndTheLowestPartsMeterWins) {
    // Key and time go into the same attributes element, so one score can show that a meter is
    // shared by the whole score while keys belong to parts.
    const auto time = [](int beats, int beat_type) {
        return "<attributes><key><fifths>1</fifths></key><time><beats>" + std::to_string(beats) +
               "</beats><beat-type>" + std::to_string(beat_type) + "</beat-type></time></attributes>";
    };
    Bar three_four = bar_of(note_xml(3), time(3, 4));
    // There is no forward repeat, so the backward one returns to the beginning and the single bar
    // is played twice.
    three_four.right = backward_repeat();
    Bar six_eight = bar_of(note_xml(3), time(6, 8));
    six_eight.right = backward_repeat();
    const PerformancePlan plan = compiled(score_of(std::vector<std::vector<Bar>>{{three_four}, {six_eight}}));
    // One point for each pass: the bar is 3 quarters long, so the second is at 3. A meter given
    // only at its first position would leave the second pass without one.
    ASSERT_EQ(plan.meter_points.size(), 2U);
    EXPECT_EQ(plan.meter_points[1].qstamp, Ratio(3, 1));
    EXPECT_EQ(plan.meter_points[1].occurrence, 1U);
    // Bars of 3/4 and 6/8 both last 3 quarters, so the parts stay aligned and disagree only about
    // the meter. Part 0 wins.
    EXPECT_EQ(plan.meter_points[0].time_signature, stavel_model::music::TimeSignature::simple(3, 4));
    EXPECT_EQ(plan.meter_points[0].source.part, 0U);
    const auto conflicts = findings_of<diagnostic::LaneConflict>(plan);
    // The disagreement is reported again on the second pass, once for each played bar.
    ASSERT_EQ(conflicts.size(), 2U);
    EXPECT_EQ(std::get<diagnostic::LaneConflict>(conflicts[0].kind).lane, "meter");
    EXPECT_EQ(conflicts[0].source->part, 1U);
    // Keys are not merged across parts: two parts times two passes give four points.
    ASSERT_EQ(plan.key_points.size(), 4U);
    EXPECT_EQ(plan.key_points[0].key_signature, plan.key_points[2].key_signature);
}

TEST(PlanCompile, SoundChangesAreNumberedWithinTheirSoundElement) {
    const std::string sound =
        "<direction><direction-type><words>arco</words></direction-type><sound pan=\"45\">"
        "<instrument-change id=\"P1-I1\"><instrument-sound>strings.violin</instrument-sound></instrument-change>"
        "</sound></direction>";
    const PerformancePlan plan = compiled(score_of({bar_of(note_xml(4), sound)}));
    const auto changes = controls_of<plan::control_kind::Sound>(plan);
    ASSERT_EQ(changes.size(), 2U);
    for (const plan::PerformedControl& change : changes) {
        // The loop works out which change it holds instead of relying on the order of the list,
        // because the expected ordinal and instrument depend on the kind of change.
        const bool pan =
            std::holds_alternative<plan::sound_change::Pan>(std::get<plan::control_kind::Sound>(change.kind).change);
        // The ordinal counts changes within one sound element: the pan attribute comes first with
        // 0, and the nested instrument change follows with 1.
        EXPECT_EQ(change.source.ordinal, pan ? 0U : 1U);
        EXPECT_EQ(change.order_class, EventOrderClass::SoundChange);
        // The pan addresses the part's one instrument; the change names a score instrument the part lacks.
        EXPECT_EQ(change.instrument.has_value(), pan);
    }
    EXPECT_EQ(plan.usage.sound_changes_offered, 2U);
}

TEST(PlanCompile, AFermataPausesTheClockWhenPausesAreAsked) {
    const auto score = score_of({bar_of(note_xml(4, "", "<fermata/>")), Bar{}});
    // Without pause lengths in the options a fermata leaves the clock alone.
    EXPECT_TRUE(compiled(score).pauses.empty());

    options::PerformanceOptions options;
    options.expression_pauses = options::ExpressionPauses{Ratio(2, 1), Ratio(1, 2), Ratio(1, 1)};
    const PerformancePlan plan = compiled(score, options);
    ASSERT_EQ(plan.pauses.size(), 1U);
    EXPECT_EQ(plan.pauses[0].qstamp, Ratio(4, 1));
    // The pause is 2 quarters long, the first of the three lengths.
    EXPECT_EQ(plan.pauses[0].length, Ratio(2, 1));
    EXPECT_TRUE(plan.pauses[0].holds_release);
    // At 120 quarters a minute the pause adds 1 s. The fermata holds its note, so the note ends at
    // 3 s instead of 2 s, and the next one starts there instead of overlapping it.
    EXPECT_EQ(plan.notes[0].end_ns, 3'000'000'000U);
    EXPECT_EQ(plan.notes[1].start_ns, 3'000'000'000U);
    EXPECT_EQ(plan.tempo_map.end_ns, 5'000'000'000U);
    // A scheduled position counts the pauses passed so far: 4 plus 2 is 6 at the fermata, while 2
    // lies before it and does not move.
    EXPECT_EQ(plan.scheduled_qstamp(Ratio(4, 1), EventOrderClass::NoteOff), Ratio(6, 1));
    EXPECT_EQ(plan.scheduled_qstamp(Ratio(2, 1), EventOrderClass::NoteOn), Ratio(2, 1));
}

TEST(PlanCompile, RestsBreathMarksAndCaesurasPauseAndOffersAtOnePositionCombine) {
    const auto whole = [](std::string_view notations) { return bar_of(note_xml(4, "", notations)); };
    // Two fermatas on one rest must count as one pause, and a rest must be able to pause although
    // it gives no note.
    const std::string rest_with_two_fermatas =
        "<note><rest/><duration>4</duration><type>whole</type><notations><fermata/><fermata type=\"inverted\"/>"
        "</notations></note>";
    // The first part's fermata and the second part's caesura both fall at 4, so that position
    // receives two offers of different lengths, 2 and 1, of which only the fermata holds releases.
    const auto score = score_of(std::vector<std::vector<Bar>>{
        {whole("<fermata/>"), whole("<articulations><breath-mark/></articulations>"), bar_of(rest_with_two_fermatas)},
        {whole("<articulations><caesura/></articulations>"), Bar{}, Bar{}}});
    struct Expected {
        Ratio qstamp;
        Ratio length;
        bool holds_release;
    };
    struct Case {
        options::ExpressionPauses lengths;
        std::vector<Expected> pauses;
    };
    const Case cases[] = {
        // The fermata and the caesura at 4 give one pause, the longer, holding releases; the rest's fermatas
        // at the very end of the last measure give one.
        {{Ratio(2, 1), Ratio(1, 2), Ratio(1, 1)},
         {{Ratio(4, 1), Ratio(2, 1), true}, {Ratio(8, 1), Ratio(1, 2), false}, {Ratio(12, 1), Ratio(2, 1), true}}},
        // A fermata length of 0 leaves breath marks and caesuras pausing.
        {{Ratio(0, 1), Ratio(1, 2), Ratio(1, 1)},
         {{Ratio(4, 1), Ratio(1, 1), false}, {Ratio(8, 1), Ratio(1, 2), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.lengths.fermata));
        options::PerformanceOptions options;
        options.expression_pauses = c.lengths;
        const PerformancePlan plan = compiled(score, options);
        // The count has to be asserted before the loop, which indexes both lists by the expected
        // size.
        ASSERT_EQ(plan.pauses.size(), c.pauses.size());
        for (std::size_t i = 0; i < c.pauses.size(); ++i) {
            EXPECT_EQ(plan.pauses[i].qstamp, c.pauses[i].qstamp);
            EXPECT_EQ(plan.pauses[i].length, c.pauses[i].length);
            EXPECT_EQ(plan.pauses[i].holds_release, c.pauses[i].holds_release);
        }
    }
    options::PerformanceOptions options;
    options.expression_pauses = cases[0].lengths;
    const PerformancePlan plan = compiled(score, options);
    // Of the two marks at 4 the first part's fermata has the smaller source; the rest's pause names its fermata.
    EXPECT_EQ(plan.pauses[0].source.part, 0U);
    EXPECT_EQ(plan.pauses[0].source.component.kind(), stavel_model::identity::ComponentKind::Fermata);
    EXPECT_EQ(plan.pauses[2].source.measure, 2U);
    EXPECT_EQ(plan.pauses[2].source.component.kind(), stavel_model::identity::ComponentKind::Fermata);
    EXPECT_EQ(plan.pauses[2].occurrence, 2U);
    // A note ending at the breath mark ends before its pause, one starting there after it; a fermata holds both.
    EXPECT_EQ(plan.scheduled_qstamp(Ratio(8, 1), EventOrderClass::NoteOff), Ratio(10, 1));
    EXPECT_EQ(plan.scheduled_qstamp(Ratio(8, 1), EventOrderClass::NoteOn), Ratio(21, 2));
    // All three pauses have passed by the final release: 12 plus 2, plus 1/2, plus 2 gives 33/2.
    EXPECT_EQ(plan.scheduled_qstamp(Ratio(12, 1), EventOrderClass::NoteOff), Ratio(33, 2));
}

TEST(PlanCompile, AFermataOnAMeasureRestPausesAtTheEndOfItsBar) {
    // A 3/4 bar rested through with the duration of a whole note, as many files write it: the bar ends at 3.
    const std::string three_four = "<attributes><time><beats>3</beats><beat-type>4</beat-type></time></attributes>";
    const auto score =
        score_of({bar_of("<note><rest measure=\"yes\"/><duration>4</duration><notations><fermata/></notations></note>",
                         three_four),
                  bar_of(note_xml(3))});
    options::PerformanceOptions options;
    options.expression_pauses = options::ExpressionPauses{Ratio(2, 1), Ratio(1, 2), Ratio(1, 1)};
    const PerformancePlan plan = compiled(score, options);
    ASSERT_EQ(plan.pauses.size(), 1U);
    // The pause goes to the end of the bar at 3, not to the end of the written duration at 4,
    // which would already lie inside the next bar's note.
    EXPECT_EQ(plan.pauses[0].qstamp, Ratio(3, 1));
    // The position 3 is also the start of the second bar, yet the pause belongs to the bar of the
    // rest.
    EXPECT_EQ(plan.pauses[0].occurrence, 0U);
    ASSERT_EQ(plan.notes.size(), 1U);
    EXPECT_EQ(plan.notes[0].start, Ratio(3, 1));
}

TEST(PlanCompile, AFermataAtTheNominalEndUndoesTheStaccatoShortening) {
    const auto score = score_of(
        {bar_of(note_xml(1, "", "<articulations><staccato/></articulations><fermata/>") + note_xml(1) + note_xml(2))});
    options::PerformanceOptions options;
    options.switches.articulation_shaping = true;
    // Staccato halves the sounding quarter. With no pause lengths set, the fermata does not count
    // and the note ends at 1/2.
    EXPECT_EQ(compiled(score, options).notes[0].end, Ratio(1, 2));
    options.expression_pauses = options::ExpressionPauses{Ratio(2, 1), Ratio(1, 2), Ratio(1, 1)};
    // Now the fermata pauses at 1, the nominal end. A note cut off at 1/2 would be silent when the
    // pause comes, so it is held for its full quarter.
    EXPECT_EQ(compiled(score, options).notes[0].end, Ratio(1, 1));
}

TEST(PlanCompile, TheNotesLimitCutsTheLastNotes) {
    const auto score = score_of({Bar{}, Bar{}});
    options::PerformanceOptions options;
    options.plan_resource_limits = options::PlanResourceLimits{};
    options.plan_resource_limits->max_notes = 1;
    const PerformancePlan plan = compiled(score, options);
    ASSERT_EQ(plan.notes.size(), 1U);
    EXPECT_EQ(plan.notes[0].start, Ratio());
    const auto limits = findings_of<diagnostic::ResourceLimit>(plan);
    ASSERT_EQ(limits.size(), 1U);
    // The finding gives the limit and the count that passed it: 2 notes against 1. The note kept
    // is the earlier one.
    EXPECT_EQ(limits[0].kind, DiagnosticKind(diagnostic::ResourceLimit{options::PlanResource::Notes, 1, 2}));

    // The same excess that a lenient compile cuts and reports makes a strict compile fail.
    options.switches.strict_limits = true;
    EXPECT_EQ(compile_failure(score, options).message(), "plan Notes limit 1 exceeded by 2");

    // A tie carried into the next bar is no new note: the limit does not cut it.
    options.switches.strict_limits = false;
    const PerformancePlan tied = compiled(score_of({bar_of(tie_start()), bar_of(tie_stop())}), options);
    EXPECT_EQ(spans_of(tied), (Spans{{Ratio(), Ratio(8, 1)}}));
    EXPECT_EQ(tied.tie_members.size(), 2U);
    EXPECT_TRUE(findings_of<diagnostic::ResourceLimit>(tied).empty());
}

TEST(PlanCompile, ARefusedTieContinuationDropsTheNoteItContinues) {
    // Each part ties a note over the barline; the budget holds the first bar's two members only, so both
    // continuations are refused, one by the budget and one shed from the selection.
    const auto score = score_of(std::vector<std::vector<Bar>>{{bar_of(tie_start()), bar_of(tie_stop())},
                                                              {bar_of(tie_start()), bar_of(tie_stop())}});
    options::PerformanceOptions options;
    options.plan_resource_limits = options::PlanResourceLimits{};
    // The member limit is used up exactly by the two tie starts, so the first continuation is
    // already the third member.
    options.plan_resource_limits->max_tie_members = 2;
    const PerformancePlan plan = compiled(score, options);
    // A note whose continuation is refused is removed entirely, together with its first member,
    // and is not kept as a shorter note that ends at the barline.
    EXPECT_TRUE(plan.notes.empty());
    EXPECT_TRUE(plan.tie_members.empty());
    // The chain shed from the selection marks the notes as cut too.
    const auto limits = findings_of<diagnostic::ResourceLimit>(plan);
    ASSERT_EQ(limits.size(), 2U);
    EXPECT_EQ(limits[0].kind,
              DiagnosticKind(diagnostic::ResourceLimit{options::PlanResource::Notes, 4'000'000, 4'000'001}));
    EXPECT_EQ(limits[1].kind, DiagnosticKind(diagnostic::ResourceLimit{options::PlanResource::TieMembers, 2, 3}));
}

/// One measure of `quarters` quarter notes tied into one another.
Bar tied_quarters(int quarters) {
    std::string notes;
    for (int q = 0; q < quarters; ++q) {
        std::string ties;
        std::string tied;
        // Each tie is written both as tie, which MusicXML defines for playback, and as tied, which
        // it defines for notation, and the two strings are built in step. The first note gets no
        // stop.
        if (q > 0) {
            ties += "<tie type=\"stop\"/>";
            tied += "<tied type=\"stop\"/>";
        }
        // The last note gets no start, so the chain closes inside the bar and nothing is left open
        // at its end. A single quarter would get no ties at all.
        if (q + 1 < quarters) {
            ties += "<tie type=\"start\"/>";
            tied += "<tied type=\"start\"/>";
        }
        notes += note_xml(1, ties, tied);
    }
    // The meter is set to as many quarters as there are notes, so that chains of 6 or 11 fill
    // exactly one bar and no barline falls inside them.
    return bar_of(notes, "<attributes><time><beats>" + std::to_string(quarters) +
                             "</beats><beat-type>4</beat-type></time></attributes>");
}

TEST(PlanCompile, AChainBeyondTheMemberBudgetNamesEachLimitItExceeds) {
    // Tie members 10, source associations 5: a chain of 6 exceeds only the second, one of 11 both.
    struct Case {
        int members;
        std::vector<diagnostic::ResourceLimit> expected;
    };
    const Case cases[] = {
        {6, {{options::PlanResource::SourceAssociations, 5, 6}}},
        {11, {{options::PlanResource::TieMembers, 10, 11}, {options::PlanResource::SourceAssociations, 5, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        options::PerformanceOptions options;
        options.plan_resource_limits = options::PlanResourceLimits{};
        // The two limits differ so that a chain can pass one and fail the other: each member
        // counts once towards both, and 6 is under 10 but over 5.
        options.plan_resource_limits->max_tie_members = 10;
        options.plan_resource_limits->max_source_associations = 5;
        const PerformancePlan plan = compiled(score_of({tied_quarters(c.members)}), options);
        // The chain is taken or refused as a whole, so no shortened note of 5 or 10 members is
        // left.
        EXPECT_TRUE(plan.notes.empty());
        std::vector<DiagnosticKind> limits;
        for (const PerformanceDiagnostic& finding : findings_of<diagnostic::ResourceLimit>(plan)) {
            limits.push_back(finding.kind);
        }
        // Both the set of findings and their order are compared, with tie members before source
        // associations. A chain that exceeds both limits must not stop at the first one.
        EXPECT_EQ(limits, std::vector<DiagnosticKind>(c.expected.begin(), c.expected.end()));
    }
}

TEST(PlanCompile, TheIndexEntriesOfThePlacedNotesAreCheckedBeforeAnyNoteIsBuilt) {
    // Two entries a placed note: four notes do not fit a limit of 6 even in a lenient compile; three pass that
    // check and fail only the plan's full accounting, which counts much more than the notes.
    const auto failure = [](int quarters) {
        std::string notes;
        for (int q = 0; q < quarters; ++q) {
            notes += note_xml(1);
        }
        options::PerformanceOptions options;
        options.plan_resource_limits = options::PlanResourceLimits{};
        options.plan_resource_limits->max_index_entries = 6;
        const auto error = compile_failure(score_of({bar_of(notes)}), options);
        // The lambda returns a value, so a fatal gtest assertion cannot be used in it. The null
        // check is therefore repeated at the return, which falls back to an empty limit after the
        // failure has been recorded.
        const auto* limit = std::get_if<options::compile_error::PlanResourceLimit>(&error.value);
        EXPECT_NE(limit, nullptr) << error.message();
        return limit ? *limit : options::compile_error::PlanResourceLimit{};
    };
    // Four notes at two entries each give 8 against 6. Unlike the notes limit, exceeding this one
    // does not cut notes in a lenient compile but ends it.
    EXPECT_EQ(failure(4), (options::compile_error::PlanResourceLimit{8, 6, options::PlanResource::IndexEntries}));
    // Three notes need exactly 6, which is allowed by the early check. The count reported
    // afterwards is above 8, so the error must come from the later accounting.
    const auto later = failure(3);
    EXPECT_EQ(later.resource, options::PlanResource::IndexEntries);
    EXPECT_GT(later.count, 8U);
}

TEST(PlanCompile, StaccatoShortensAndAnAccentStrengthens) {
    options::PerformanceOptions options;
    // Marks change length and loudness only while this switch is on.
    options.switches.articulation_shaping = true;
    const std::string notes = note_xml(1, "", "<articulations><staccato/></articulations>") +
                              note_xml(1, "", "<articulations><accent/></articulations>", "D") +
                              note_xml(2, "", "", "E");
    const PerformancePlan plan = compiled(score_of({bar_of(notes)}), options);
    ASSERT_EQ(plan.notes.size(), 3U);
    EXPECT_EQ(plan.notes[0].end, Ratio(1, 2));
    // The unshaped values are kept beside the shaped ones, so the written length of 1 can still be
    // read although the note sounds for 1/2.
    EXPECT_EQ(plan.notes[0].nominal_end, Ratio(1, 1));
    EXPECT_TRUE(plan.notes[0].detached);
    // An accent multiplies the velocity by 9/8: 90/127 becomes 810/1016, which reduces to 405/508.
    EXPECT_EQ(plan.notes[1].velocity, Ratio(405, 508));
    EXPECT_EQ(plan.notes[1].nominal_velocity, Ratio(90, 127));
    EXPECT_TRUE(plan.notes[1].accented);
}

TEST(PlanCompile, EachArticulationDetachesSustainsAccentsOrLeavesItsNote) {
    struct Case {
        const char* mark;
        bool detached;
        bool sustained;
        bool accented;
    };
    for (const Case& c : {Case{"staccato", true, false, false}, Case{"spiccato", true, false, false},
                          Case{"detached-legato", true, false, false}, Case{"tenuto", false, true, false},
                          Case{"strong-accent", false, false, true}, Case{"soft-accent", false, false, true},
                          Case{"breath-mark", false, false, false}}) {
        const std::string marks = std::string("<articulations><") + c.mark + "/></articulations>";
        // The default options are used, so these flags come from the marks themselves and do not
        // depend on the shaping switch.
        const PerformancePlan plan = compiled(score_of({bar_of(note_xml(1, "", marks) + note_xml(3, "", "", "D"))}));
        ASSERT_EQ(plan.notes.size(), 2U) << c.mark;
        EXPECT_EQ(plan.notes[0].detached, c.detached) << c.mark;
        EXPECT_EQ(plan.notes[0].sustained, c.sustained) << c.mark;
        EXPECT_EQ(plan.notes[0].accented, c.accented) << c.mark;
    }
}

TEST(PlanCompile, NotesTakeTheAddressTheirInstrumentHasWhenTheyStart) {
    const std::string part_list =
        "<score-part id=\"P1\"><part-name>Strings</part-name><score-instrument id=\"P1-I1\"><instrument-name>Violin"
        "</instrument-name></score-instrument><midi-instrument id=\"P1-I1\"><midi-channel>3</midi-channel>"
        "<midi-program>41</midi-program></midi-instrument></score-part>";
    // The change gives a new program but no channel, and it stands at the start of the second bar,
    // the very moment the second note begins.
    const std::string change =
        "<direction><direction-type><words>pizz.</words></direction-type><sound><midi-instrument id=\"P1-I1\">"
        "<midi-program>46</midi-program></midi-instrument></sound></direction>";
    const PerformancePlan plan = compiled(score_of({{Bar{}, bar_of(note_xml(4), change)}}, part_list));
    ASSERT_EQ(plan.notes.size(), 2U);
    // MusicXML numbers channels and programs from 1 and the wire address from 0, so channel 3
    // becomes 2 and program 41 becomes 40.
    EXPECT_EQ(plan.notes[0].wire_address.channel, 2U);
    EXPECT_EQ(plan.notes[0].wire_address.program, 40U);
    // The channel stays as the part list set it, while the program follows the change at once: 46
    // becomes 45 for a note starting at the same position.
    EXPECT_EQ(plan.notes[1].wire_address.channel, 2U);
    EXPECT_EQ(plan.notes[1].wire_address.program, 45U);
}

TEST(PlanCompile, IndexesFindNotesByTimeAndSource) {
    const PerformancePlan plan =
        compiled(score_of({bar_of(note_xml(1) + note_xml(1, "", "", "D") + note_xml(2, "", "", "E"))}));
    const auto& indexes = plan.indexes;
    // The notes form a tree with one node each. Node 0 is the root and holds the middle note, and
    // its left and right fields are positions in the node list, not note numbers.
    ASSERT_EQ(indexes.active_nodes.size(), 3U);
    EXPECT_EQ(indexes.active_root, 0U);
    EXPECT_EQ(indexes.active_nodes[0].note, 1U);
    EXPECT_EQ(indexes.active_nodes[0].left, 1U);
    EXPECT_EQ(indexes.active_nodes[0].right, 2U);
    // A node records the latest end in its whole subtree, so the root has the end of the last note
    // although it holds the second one. A search can then skip a subtree that ended before the
    // time asked for.
    EXPECT_EQ(indexes.active_nodes[0].max_end_ns, plan.notes[2].end_ns);
    ASSERT_EQ(indexes.time_index.size(), 6U);
    // At each note boundary the ending note comes before the starting one.
    EXPECT_EQ(indexes.time_index[1].kind, index::PlanEventKind::NoteEnd);
    EXPECT_EQ(indexes.time_index[2].kind, index::PlanEventKind::NoteStart);
    // The index field refers to the note. The first four entries run start 0, end 0, start 1, end
    // 1, so entry 2 belongs to note 1.
    EXPECT_EQ(indexes.time_index[2].index, 1U);
    EXPECT_EQ(indexes.source_entries.size(), 3U);
    EXPECT_EQ(indexes.index_entries, plan.usage.note_index_entries + 1 + 6 * 3 + 3 + 3);
}

TEST(PlanCompile, InputsHandedInMustBeTheCompilersOwn) {
    const auto score = score_of({Bar{}, Bar{}});
    const options::PerformanceOptions lenient;
    const options::ResolvedPerformanceOptions resolved = lenient.resolve();
    // Normalized input and play order are both made with the same resolved options here. The cases
    // below each change one side and expect the compiler to notice.
    const NormalizedPerformance normalized = *normalize::normalize_impl(score, {}, &resolved);
    const navigation::PlayOrder order =
        *navigation::expand_play_order_impl(score, resolved.expansion_limits, &resolved);
    plan::WrittenNotesOnly stages;
    const auto run = [&](const NormalizedPerformance& input, const navigation::PlayOrder& played,
                         const options::PerformanceOptions& options) {
        return plan::materialize_with_options_impl(score, input, played, options, true, stages);
    };
    // The unchanged inputs have to be accepted first; otherwise the refusals below would prove
    // nothing.
    ASSERT_TRUE(run(normalized, order, lenient).has_value());

    options::PerformanceOptions strict;
    strict.switches.strict_limits = true;
    // The input was normalized leniently, so strict options do not match it, even though the score
    // and notes are the same.
    EXPECT_EQ(run(normalized, order, strict).error(),
              options::invariant_error(options::PlanInvariant::NormalizedInputAuthority, 0));

    options::PerformanceOptions other_expansion;
    // The play order was expanded under the default limits, so asking for 5, 5, 5 is refused as a
    // mismatch before the notes matter.
    other_expansion.expansion_limits = options::ExpansionLimits{5, 5, 5};
    EXPECT_TRUE(std::holds_alternative<options::compile_error::ExpansionLimitsMismatch>(
        run(normalized, order, other_expansion).error().value));

    // Leaving out the recorded limits is allowed by itself. The refusal of the shortened order,
    // which is copied from this one, is therefore due to its missing second occurrence.
    navigation::PlayOrder unbudgeted = order;
    unbudgeted.plan_resource_limits.reset();
    EXPECT_TRUE(run(normalized, unbudgeted, lenient).has_value());
    navigation::PlayOrder shortened = unbudgeted;
    shortened.occurrences = SharedList(std::vector{order.occurrences[0]});
    EXPECT_EQ(run(normalized, shortened, lenient).error(),
              options::invariant_error(options::PlanInvariant::PlayOrderAuthority, 0));

    NormalizedPerformance tampered = normalized;
    tampered.resource_limits.reset();
    std::vector<NormalizedNote> notes(normalized.notes.begin(), normalized.notes.end());
    // A note must have at least one member. The error names index 1 and the note's source, so the
    // changed entry can be found.
    notes[1].members.count = 0;
    tampered.notes = SharedList(notes);
    EXPECT_EQ(run(tampered, order, lenient).error(),
              options::invariant_error(options::PlanInvariant::NormalizedInputAuthority, 1, notes[1].source));

    options::PerformanceOptions one_occurrence;
    // Only the second limit, for occurrences, is lowered to 1. The score has two bars, so the
    // expansion itself stops, and in a strict compile that is an error.
    one_occurrence.expansion_limits = options::ExpansionLimits{1'000'000, 1, 1'000'000};
    one_occurrence.switches.strict_limits = true;
    EXPECT_EQ(compile_failure(score, one_occurrence).message(), "expansion Occurrences limit 1 reached");
}

TEST(PlanCompile, TheDraftForValidationIsThePlanWithoutItsIndexes) {
    // Tie, tempo, pedal, rehearsal mark and repeat are combined so that the comparison at the end
    // covers several filled lists and not mostly empty ones.
    Bar first = bar_of(tie_start(), metronome(90) + direction("<pedal type=\"start\"/>"));
    first.left = forward_repeat();
    Bar last = bar_of(tie_stop(), direction("<pedal type=\"stop\"/>") + direction("<rehearsal>B</rehearsal>"));
    last.right = backward_repeat();
    const auto score = score_of({first, last});
    options::PerformanceOptions options;
    options.expression_pauses = options::ExpressionPauses{Ratio(1, 1), Ratio(1, 2), Ratio(1, 2)};
    const PerformancePlan plan = compiled(score, options);
    const options::ResolvedPerformanceOptions resolved = options.resolve();
    const NormalizedPerformance normalized = *normalize::normalize_impl(score, {}, &resolved);
    const navigation::PlayOrder order =
        *navigation::expand_play_order_impl(score, resolved.expansion_limits, &resolved);
    plan::WrittenNotesOnly stages;
    // The draft is built from the plan's already resolved options, along with input and order
    // prepared in the same way as in the test above.
    auto draft = plan::materialize_draft_for_validation(score, normalized, order, plan.options, stages);
    ASSERT_TRUE(draft.has_value()) << draft.error().message();
    EXPECT_EQ(draft->indexes, index::PlanIndexes::empty());
    // Only the indexes may differ. Once they are copied over, the two must be equal, so a field
    // filled in by just one of the two paths makes the test fail.
    draft->indexes = plan.indexes;
    EXPECT_EQ(*draft, plan);
}

}  // namespace
}  // namespace stavel_performance::testing
