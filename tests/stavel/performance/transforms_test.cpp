// The identity transforms: exact checked arithmetic, swing, the keyed variation and the velocity contour on whole
// cohorts, and the return of untransformed times to notes that collapse in nanoseconds.
#include <gtest/gtest.h>

#include "plan_test_support.h"
#include "stavel/performance/tempo/build_tempo_map.h"
#include "stavel/performance/transforms/checked_arithmetic.h"
#include "stavel/performance/transforms/identity_transforms.h"
#include "stavel/performance/transforms/swing_map.h"
#include "stavel/performance/validation/source_authority.h"

namespace stavel_performance::transforms {
namespace {

using stavel_model::identity::ComponentKind;
using testing::Bar;
using testing::bar_of;

// Builds an exact fraction, with a whole number when the denominator is left out, so expected
// times can be compared by equality and not within a tolerance.
Ratio q(std::int64_t num, std::int64_t den = 1) {
    return Ratio(num, den);
}

TEST(CheckedArithmetic, ExactResultsOrNothing) {
    // 2^62 fits in a signed 64-bit integer, but twice that is 2^63, one more than the largest
    // value. The sum of two of them below must therefore give nothing instead of wrapping round to
    // a negative time.
    constexpr std::int64_t kQuarterOfRange = std::int64_t{1} << 62;
    EXPECT_EQ(checked_add(q(1, 2), q(-1, 2)), q(0, 1));
    EXPECT_EQ(checked_sub(q(1, 3), q(1, 6)), q(1, 6));
    EXPECT_EQ(checked_mul(q(2, 3), q(3, 4)), q(1, 2));
    EXPECT_EQ(checked_div(q(1, 2), q(1, 4)), q(2, 1));
    EXPECT_EQ(checked_div(q(1, 2), q(0, 1)), std::nullopt);
    EXPECT_EQ(checked_add(q(kQuarterOfRange), q(kQuarterOfRange)), std::nullopt);
    EXPECT_EQ(checked_lerp(q(0), q(1), q(1, 3)), q(1, 3));
    EXPECT_EQ(checked_lerp(q(1), q(1), q(5, 7)), q(1));
    // The floor goes towards minus infinity: plain integer division of -1 by 2 would give 0, and
    // would put a time just before zero into the wrong cell.
    EXPECT_EQ(floor_of(q(-1, 2)), -1);
    EXPECT_EQ(floor_of(q(7, 2)), 3);
}

TEST(CheckedArithmetic, KeyedOffsetsAreCutTowardsZeroOnTheFinestGrid) {
    EXPECT_EQ(scaled_keyed_offset(q(1), q(1, 16)), q(1, 16));
    // The grid has 2^20 = 1,048,576 steps to the unit. A third of that is 349,525.33, cut to
    // 349,525. The negative case must give the mirror image, where a floor would give -349,526.
    // The 1/16 above is 65,536 whole steps and so comes through unchanged.
    EXPECT_EQ(scaled_keyed_offset(q(1, 3), q(1)), q(349'525, 1'048'576));
    EXPECT_EQ(scaled_keyed_offset(q(-1, 3), q(1)), q(-349'525, 1'048'576));
}

TEST(SwingMap, TheOffBeatMovesToTheSplitAndPairBoundariesStay) {
    // A 2:1 swing of eighths works on pairs one quarter long, with the split at 2/3. Each straight
    // half is stretched or squeezed linearly: 1/4 is halfway through the first half and lands on
    // 1/3, while 3/4 is halfway through the second and lands on 2/3 + 1/6 = 5/6.
    const SwingGrid eighths{q(0), 2, 1, false};
    EXPECT_EQ(swing_map(q(1, 2), eighths), q(2, 3));
    EXPECT_EQ(swing_map(q(1, 4), eighths), q(1, 3));
    EXPECT_EQ(swing_map(q(3, 4), eighths), q(5, 6));
    EXPECT_EQ(swing_map(q(1), eighths), q(1));
    // The grid starts at 0, and a time before its start is left alone; continued backwards, the
    // swing would have moved -1/2 to -1/3.
    EXPECT_EQ(swing_map(q(-1, 2), eighths), q(-1, 2));
    // With sixteenths the pair is only half a quarter long, so the split falls at 1/3, and 1/2, an
    // off-beat on the eighth grid, is now a pair boundary that stays.
    const SwingGrid sixteenths{q(0), 2, 1, true};
    EXPECT_EQ(swing_map(q(1, 4), sixteenths), q(1, 3));
    EXPECT_EQ(swing_map(q(1, 2), sixteenths), q(1, 2));
    // Equal parts put the split in the middle, so the map must return even an awkward fraction
    // exactly.
    const SwingGrid even{q(0), 1, 1, false};
    EXPECT_EQ(swing_map(q(3, 7), even), q(3, 7));
}

// Eight notes of duration 1, which are eighths only when the bar declares two divisions to the
// quarter; callers pass that attribute along with them.
std::string eighths() {
    std::string notes;
    for (const char* step : {"C", "D", "E", "F", "G", "A", "B", "C"}) {
        notes += "<note><pitch><step>" + std::string(step) +
                 "</step><octave>4</octave></pitch><duration>1</duration><type>eighth</type></note>";
    }
    return notes;
}

// Picks out the codes of the transform findings in plan order and skips findings of other kinds,
// so a test can demand an empty list without depending on what other stages report.
std::vector<std::string> transform_codes(const plan::PerformancePlan& plan) {
    std::vector<std::string> codes;
    for (const PerformanceDiagnostic& finding : plan.diagnostics) {
        if (const auto* transform = std::get_if<diagnostic::Transform>(&finding.kind)) {
            codes.emplace_back(transform->code);
        }
    }
    return codes;
}

TEST(IdentityTransforms, AWrittenSwingMarkSwingsTheEighthsOfItsPart) {
    const std::string divisions = "<attributes><divisions>2</divisions></attributes>";
    const Bar swung = bar_of(eighths(), divisions +
                                            "<direction><direction-type><words>Swing</words></direction-type><sound>"
                                            "<swing><first>2</first><second>1</second><swing-type>eighth</swing-type>"
                                            "</swing></sound></direction>");
    const auto plan = testing::compiled(testing::score_of(std::vector<Bar>{swung}));
    ASSERT_EQ(plan.notes.size(), 8u);
    // Onsets and releases go through the same map, so neighbours still meet: the first eighth now
    // ends at 2/3, where the second begins. The fourth, written from 3/2 to 2, starts at 1 + 2/3 =
    // 5/3 and keeps its end on the pair boundary.
    EXPECT_EQ(std::pair(plan.notes[0].start, plan.notes[0].end), std::pair(q(0), q(2, 3)));
    EXPECT_EQ(std::pair(plan.notes[1].start, plan.notes[1].end), std::pair(q(2, 3), q(1)));
    EXPECT_EQ(std::pair(plan.notes[3].start, plan.notes[3].end), std::pair(q(5, 3), q(2)));
    EXPECT_TRUE(transform_codes(plan).empty());

    // Against a straight part in step, every swung note would leave the note order: each cohort stays put.
    const auto both =
        testing::compiled(testing::score_of(std::vector<std::vector<Bar>>{{swung}, {bar_of(eighths(), divisions)}}));
    for (const plan::PerformedNote& note : both.notes) {
        EXPECT_EQ(note.start, note.nominal_start);
    }
    // This check must stand beside the next one, because all_of is also true for an empty list.
    EXPECT_FALSE(transform_codes(both).empty());
    EXPECT_TRUE(std::ranges::all_of(transform_codes(both),
                                    [](const std::string& code) { return code == "sealed-note-order"; }));
}

// Options with a single transform switched on: the keyed variation of timing, or, when the contour
// has a span other than zero, the velocity contour in its place. In the second case the key has no
// effect.
options::PerformanceOptions varied(std::uint8_t key, options::VelocityContour contour = {}) {
    options::PerformanceOptions options;
    options::IdentityTransformOptions transforms;
    options::KeyedVariation variation;
    variation.key.fill(key);
    variation.timing_amplitude = q(1, 32);
    transforms.variation = variation;
    if (contour.span.num != 0) {
        transforms.variation.reset();
        transforms.velocity_contour = contour;
    }
    options.transforms = transforms;
    return options;
}

TEST(IdentityTransforms, ChordMembersMoveTogetherAndTheSameKeyGivesTheSamePlan) {
    // The rests on both sides keep the chord's edges, at 1 and 2, away from the barlines, so a
    // small shift either way has room inside the measure.
    const std::string chord =
        "<note><rest/><duration>1</duration><type>quarter</type></note>"
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>"
        "<note><chord/><pitch><step>E</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>"
        "<note><rest/><duration>2</duration><type>half</type></note>";
    const auto score = testing::score_of(std::vector<Bar>{bar_of(chord)});
    const auto plan = testing::compiled(score, varied(3));
    ASSERT_EQ(plan.notes.size(), 2u);
    EXPECT_EQ(plan.notes[0].start, plan.notes[1].start);
    EXPECT_NE(plan.notes[0].start, q(1));
    // One offset serves both edges and both members: the first note's shift from its nominal start
    // equals the second note's shift from its written end at 2, so the chord keeps its length.
    EXPECT_EQ(plan.notes[0].start - plan.notes[0].nominal_start, plan.notes[1].end - q(2));
    // The plan's id stands for the whole result here, so compiling twice with one key must repeat
    // it; another key must draw another offset.
    EXPECT_EQ(testing::compiled(score, varied(3)).id, plan.id);
    EXPECT_NE(testing::compiled(score, varied(4)).notes[0].start, plan.notes[0].start);
}

TEST(IdentityTransforms, TheContourScalesVelocityByItsPlaceInTheSpan) {
    const std::string notes =
        "<note><rest/><duration>1</duration><type>quarter</type></note>"
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>"
        "<note><rest/><duration>2</duration><type>half</type></note>";
    // The note starts at 1 in a span of 4, a quarter of the way through. That is halfway to a peak
    // at 1/2, and halfway between the factors 1/2 and 1 is 3/4.
    const auto plan = testing::compiled(testing::score_of(std::vector<Bar>{bar_of(notes)}),
                                        varied(0, {q(4), q(1, 2), q(1, 2), q(1), q(1, 2)}));
    ASSERT_EQ(plan.notes.size(), 1u);
    EXPECT_EQ(plan.notes[0].velocity, plan.notes[0].nominal_velocity * q(3, 4));
}

TEST(IdentityTransforms, AMoveOntoAMeasureBoundaryIsRefusedAndOneInsideTheMeasureIsMade) {
    options::PerformanceOptions options;
    options::IdentityTransformOptions transforms;
    options::StructuralTimingProfile profile;
    // With a period of one quarter, the note at 1 stands at the start of a period and takes the
    // first point's offset of 1/8. Its start becomes 9/8 and its end 17/8, so its length stays 1.
    profile.period = q(1);
    profile.points[0] = {q(1, 8), q(0)};
    transforms.structural_profile = profile;
    options.transforms = transforms;
    const std::string inside =
        "<note><rest/><duration>1</duration><type>quarter</type></note>"
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>"
        "<note><rest/><duration>2</duration><type>half</type></note>";
    const auto moved = testing::compiled(testing::score_of(std::vector<Bar>{bar_of(inside)}), options);
    ASSERT_EQ(moved.notes.size(), 1u);
    EXPECT_EQ(std::pair(moved.notes[0].start, moved.notes[0].end), std::pair(q(9, 8), q(17, 8)));
    EXPECT_TRUE(transform_codes(moved).empty());
    // A whole note starts on the barline: moving its start would cross the measure's start.
    const auto kept = testing::compiled(testing::score_of(std::vector<Bar>{bar_of(testing::note_xml(4))}), options);
    // A refused move leaves both edges as written, not just the one at the barline, and adds
    // exactly one finding.
    EXPECT_EQ(std::pair(kept.notes[0].start, kept.notes[0].end), std::pair(q(0), q(4)));
    EXPECT_EQ(transform_codes(kept), std::vector<std::string>{"fixed-timeline-barrier"});
}

// The event number serves both as the note's id and as part of its source, so notes built with
// different numbers have different sources for the cohorts to name.
plan::PerformedNote note_at(Ratio start, Ratio end, std::uint32_t event) {
    plan::PerformedNote note;
    note.id = event;
    note.source = SourceId{0, 0, event, 0, ComponentKind::Notehead, 0};
    note.lineage.source = note.source;
    note.sounding_pitch = SoundingPitch::pitched(q(60));
    note.start = start;
    note.end = end;
    return note;
}

TEST(SubNanosecondRestoration, ACollapsedNoteAndTheNeighbourItWouldOvertakeGetTheirTimesBack) {
    const navigation::MeasureOccurrence occurrence{q(0), q(4), 0, 0, 0, 1};
    tempo::DiscardingSink discard;
    const auto map = tempo::build_tempo_map(std::span(&occurrence, 1), {}, q(4), false, discard);
    ASSERT_TRUE(map.has_value());
    // The first note was moved earlier onto a span far below one nanosecond; the second was moved earlier too.
    std::vector<plan::PerformedNote> notes = {note_at(q(1, 8), q(1, 8) + q(1, 1'000'000'000'000), 0),
                                              note_at(q(1, 4), q(1), 1)};
    TransformSnapshot snapshot;
    // The base times are matched to the notes by index, as are the members of the cohorts. Putting
    // only the first note back at 1/2 would carry it past the second, still at 1/4, so the second
    // has to return to 3/4 as well.
    snapshot.base_onsets = {q(1, 2), q(3, 4)};
    snapshot.base_releases = {q(1), q(1)};
    snapshot.cohorts = {{{0}, notes[0].source}, {{1}, notes[1].source}};
    plan::DiagnosticCollector collector(10, false);
    ASSERT_TRUE(restore_sub_nanosecond_conflicts(notes, *map, snapshot, collector).has_value());
    EXPECT_EQ(std::pair(notes[0].start, notes[0].end), std::pair(q(1, 2), q(1)));
    EXPECT_EQ(std::pair(notes[1].start, notes[1].end), std::pair(q(3, 4), q(1)));
    // Each restored note gets its own finding, with different codes for the note that collapsed
    // and for the one restored to keep the order; both also reach the collector.
    ASSERT_EQ(snapshot.diagnostics.size(), 2u);
    EXPECT_EQ(snapshot.diagnostics[0].kind,
              DiagnosticKind(diagnostic::Transform{"timing", "sub-nanosecond-projection"}));
    EXPECT_EQ(snapshot.diagnostics[1].kind,
              DiagnosticKind(diagnostic::Transform{"timing", "sub-nanosecond-order-run"}));
    EXPECT_EQ(collector.kept().size(), 2u);

    // With nothing recorded in the snapshot, the required map end is the one passed in, and
    // restoration succeeds even with a default-constructed tempo map.
    TransformSnapshot empty;
    EXPECT_EQ(empty.required_tempo_map_end(q(5)), q(5));
    EXPECT_TRUE(restore_sub_nanosecond_conflicts(notes, tempo::TempoMap{}, empty, collector).has_value());
}

TEST(PassLists, NumbersMustRiseAndEveryPieceMustRead) {
    struct Case {
        std::string text;
        std::uint32_t pass;
        bool matches;
    };
    // One bad piece spoils the whole list: "1,,3" does not match pass 1 although 1 is in it, and
    // neither a repeat nor a falling number is accepted. Spaces around a number and a leading plus
    // are allowed.
    for (const Case& c : std::vector<Case>{{" 1 , 3 ", 1, true},
                                           {" 1 , 3 ", 3, true},
                                           {" 1 , 3 ", 2, false},
                                           {"1,1", 1, false},
                                           {"2,1", 2, false},
                                           {"+2", 2, true},
                                           {"1,,3", 1, false},
                                           {"0", 0, false},
                                           {"-1", 1, false}}) {
        EXPECT_EQ(validation::authority_pass_matches(SharedText(c.text), c.pass), c.matches) << c.text << " " << c.pass;
    }
    // A missing list is no restriction, unlike one that cannot be read, which matches nothing.
    EXPECT_TRUE(validation::authority_pass_matches(std::nullopt, 4));
}

}  // namespace
}  // namespace stavel_performance::transforms
