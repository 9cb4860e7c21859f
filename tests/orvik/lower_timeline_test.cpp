// Measures and overlays: where barlines close measures, which barlines are dropped or moved, and how "&" gives a
// measure-local extra voice.
#include <gtest/gtest.h>

#include "lowering_support.h"
#include "musicxml_write_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::BarlineKind;
using orvik_core::model::Fraction;
using orvik_core::model::Measure;

std::vector<std::vector<BarlineKind>> barlines_per_measure(const orvik_core::model::Voice& voice) {
    std::vector<std::vector<BarlineKind>> result;
    for (const Measure& measure : voice.measures) {
        std::vector<BarlineKind> kinds;
        for (const auto& barline : measure.barlines) {
            kinds.push_back(barline.kind);
        }
        result.push_back(kinds);
    }
    return result;
}

TEST(LowerTimeline, BarlinesCloseMeasures) {
    using K = BarlineKind;
    struct Case {
        std::string_view music;
        std::string_view header;
        std::vector<std::vector<BarlineKind>> barlines;
    };
    const Case cases[] = {
        {"C D E F | G A B c |", "L:1/8\n", {{K::Regular}, {K::Regular}}},
        {"C D | | E F", "L:1/8\n", {{K::Regular}, {}}},  // the second barline of a lone voice leaves no trace
        {"| C D |", "L:1/8\n", {{K::Regular, K::Regular}}},
        // plain barlines before the music lead the first measure rather than make an empty bar before it
        {"| | C D |", "L:1/8\n", {{K::Regular, K::Regular}}},
        {"|: | C D :|", "L:1/8\n", {{K::RepeatStart, K::Regular, K::RepeatEnd}}},
        {"| | C D |", "L:1/8\nV:1\nV:2\n", {{K::Regular, K::Regular}}},
        {"||: C D :|", "L:1/8\n", {{K::Double, K::RepeatStart, K::RepeatEnd}}},
        {"C D |]", "L:1/8\n", {{K::Final}}},
        {"C D | [K:G]", "L:1/8\n", {{K::Regular}}},  // the key change disappears with the trimmed measure
        // a closing barline straight after another one ends the music before it instead of a measure of nothing
        {"d2 |: || |: B2 c2 :|", "L:1/8\n", {{K::RepeatStart, K::Double}, {K::RepeatStart, K::RepeatEnd}}},
        {"C D | |] E F", "L:1/8\n", {{K::Regular, K::Final}, {}}},
        {"d2 |: || |: B2 c2 :|", "L:1/8\nV:1\nV:2\n", {{K::RepeatStart, K::Double}, {K::RepeatStart, K::RepeatEnd}}},
        {"d2 |\n|: || |: B2 c2 :|", "L:1/8\nV:1\nV:2\n", {{K::Regular, K::Double}, {K::RepeatStart, K::RepeatEnd}}},
        // nor does a double or final barline straight after a repeat end, which already closes the strain
        {"d2 :| |] B2", "L:1/8\n", {{K::RepeatEnd}, {}}},
        {"d2 ||\n:| B2", "L:1/8\n", {{K::RepeatEnd}, {}}},
        // a barline the page shows after plain ones at the start opens the tune in their place
        {"| |: C D :|", "L:1/8\n", {{K::RepeatStart, K::RepeatEnd}}},
        {"| | |] C D |", "L:1/8\n", {{K::Final, K::Regular}}},
        // so does the same barline written twice, or one drawn in a style of its own
        {"|| || C D |", "L:1/8\n", {{K::Double, K::Regular}}},
        {"|] |] C D |", "L:1/8\n", {{K::Final, K::Regular}}},
        {"|: |: C D :|", "L:1/8\n", {{K::RepeatStart, K::RepeatEnd}}},
        {"[|] C D |", "L:1/8\n", {{K::Invisible, K::Regular}}},
        {".| C D |", "L:1/8\n", {{K::Dotted, K::Regular}}},
        // a second start repeat before the music starts the same repeat, not one a bar later
        {"d2 :|\n|: || |: B2 c2 :|", "L:1/8\n", {{K::RepeatEnd}, {K::RepeatStart, K::RepeatEnd}}},
    };
    for (const Case& c : cases) {
        const auto result = lower_tune(c.music, c.header);
        EXPECT_EQ(barlines_per_measure(result.voice()), c.barlines) << c.music;
    }
}

TEST(LowerTimeline, BarlinesStartAtTheMeasuresFilledLength) {
    const auto result = lower_tune("C D E F | G A B c |");
    const auto& voice = result.voice();
    ASSERT_EQ(voice.measures.size(), 2U);
    for (const auto& event : voice.events) {
        if (std::holds_alternative<orvik_core::model::MeasureBarline>(event.kind)) {
            EXPECT_EQ(event.start, (Fraction{1, 2}));
        }
    }
    EXPECT_EQ(voice.measures[1].measure.number, 2U);
}

TEST(LowerTimeline, ARepeatEndOpeningALineClosesThePreviousMeasure) {
    const auto result = lower_tune("C D E F |\n[K:G] :| G A B c |");
    const auto& voice = result.voice();
    ASSERT_EQ(voice.measures.size(), 2U);
    EXPECT_EQ(barlines_per_measure(voice)[0], (std::vector<BarlineKind>{BarlineKind::Regular, BarlineKind::RepeatEnd}));
    EXPECT_EQ(note_facts(voice).size(), 8U);
    const auto& second = voice.measures[1];
    EXPECT_EQ(second.filled, (Fraction{1, 2}));
}

// A part label between a measure's last note and its closing barline names the section after the barline, as one
// written after the barline does; a label inside the measure stays where it stands, and so does one before the
// barline that ends the tune. One written after that barline, with no music after it, stands at the same place.
TEST(LowerTimeline, APartLabelBeforeTheClosingBarlineOpensTheNextMeasure) {
    struct Case {
        std::string_view music;
        std::uint32_t measure;
        Fraction start;
    };
    const Case cases[] = {
        {"d\nP:B\n|: g d B d :|", 1, Fraction{0, 1}},
        {"d [P:B] |: g d B d :|", 1, Fraction{0, 1}},
        {"d |\nP:B\n|: g d B d :|", 1, Fraction{0, 1}},
        {"d [P:B] e |: g d B d :|", 0, Fraction{1, 4}},
        // with no music after the final barline, the label stays at the end of the last measure
        {"d | e\nP:B\n|]", 1, Fraction{1, 4}},
        {"d | e |]\nP:B\n", 1, Fraction{1, 4}},
        {"d | e |] [P:B] |", 1, Fraction{1, 4}},
    };
    for (const Case& c : cases) {
        const auto result = lower_tune(c.music, "L:1/4\n");
        std::vector<const orvik_core::model::TimedEvent*> labels;
        for (const auto& event : result.voice().events) {
            if (std::holds_alternative<orvik_core::model::PartLabelEvent>(event.kind)) {
                labels.push_back(&event);
            }
        }
        ASSERT_EQ(labels.size(), 1U) << c.music;
        EXPECT_EQ(labels[0]->measure.index, c.measure) << c.music;
        EXPECT_EQ(labels[0]->start, c.start) << c.music;
        EXPECT_EQ(result.voice().measures.size(), 2U) << c.music;
    }
}

TEST(LowerTimeline, ASecondPlainBarlineLeadsAMeasureWhenVoicesShareTheTune) {
    const auto result = lower_tune("C D | | E F", "L:1/8\nV:1\nV:2\n");
    const auto& voice = result.voice();
    ASSERT_EQ(voice.measures.size(), 2U);
    EXPECT_EQ(barlines_per_measure(voice)[1], std::vector<BarlineKind>{BarlineKind::Regular});
    EXPECT_EQ(voice.measures[1].filled, (Fraction{1, 4}));
}

// A plain barline written again with nothing between is the same measure boundary: the run stands as its first
// barline, and the measure still covers all of it in the source. Each spelling keeps its own warning in the parse.
TEST(LowerTimeline, ARunOfPlainBarlinesStandsAsOne) {
    using K = BarlineKind;
    struct Case {
        std::string_view music;
        std::string_view header;
        std::vector<std::vector<BarlineKind>> barlines;
        std::string_view first_measure;  // the source the first measure covers
    };
    const Case cases[] = {
        {"C2 ||| ||| ||| D2|", "L:1/8\n", {{K::Liberal}, {K::Regular}}, "C2 ||| ||| |||"},
        {"C2 [[[[ D2|", "L:1/8\n", {{K::Liberal}, {K::Regular}}, "C2 [[["},  // the last "[" is not a barline
        {"||| ||| C2 D2 |", "L:1/8\n", {{K::Liberal, K::Regular}}, "||| ||| C2 D2 |"},
        {"C2 | | | D2", "L:1/8\nV:1\nV:2\n", {{K::Regular}, {K::Regular}}, "C2 |"},
        {"C2 || || D2|", "L:1/8\n", {{K::Double}, {K::Regular}}, "C2 || ||"},
        // barlines that the page shows are not plain: each stays where it was written
        {"C2 :| :| D2", "L:1/8\n", {{K::RepeatEnd, K::RepeatEnd}, {}}, "C2 :| :|"},
    };
    for (const Case& c : cases) {
        const auto result = lower_tune(c.music, c.header);
        const auto& voice = result.voice();
        EXPECT_EQ(barlines_per_measure(voice), c.barlines) << c.music;
        EXPECT_EQ(result.text(voice.measures.front().span), c.first_measure) << c.music;
    }
    EXPECT_EQ(std::ranges::count(codes(lower_tune("C2 ||| ||| ||| D2|").parsed), "abc.music.barline.liberal"), 3);
}

TEST(LowerTimeline, ARunOfBarlinesLowersAsItsBarlinesWrittenApart) {
    struct Case {
        std::string_view run;
        std::string_view apart;
        std::string_view header;
    };
    const Case cases[] = {
        {"C2 [:[:[: D2|", "C2 [: [: [: D2|", "L:1/8\n"},
        {"[:[:[: C2 D2|", "[: [: [: C2 D2|", "L:1/8\n"},
        {"y [:[:[: D2|", "y [: [: [: D2|", "L:1/8\n"},
        {"C2 \"G\"[:[:[: D2|", "C2 \"G\"[: [: [: D2|", "L:1/8\n"},
        {"C2 [:[:[: D2|", "C2 [: [: [: D2|", "L:1/8\nV:1\nV:2\n"},
        {"C2 & E2 [:[: D2|", "C2 & E2 [: [: D2|", "L:1/8\n"},
    };
    for (const Case& c : cases) {
        const auto run = lower_tune(c.run, c.header);
        const auto apart = lower_tune(c.apart, c.header);
        EXPECT_EQ(barlines_per_measure(run.voice()), barlines_per_measure(apart.voice())) << c.run;
        EXPECT_EQ(run.voice().events.size(), apart.voice().events.size()) << c.run;
        EXPECT_EQ(run.codes(), apart.codes()) << c.run;
        EXPECT_EQ(write_tune(c.run, c.header).output.text, write_tune(c.apart, c.header).output.text) << c.run;
    }
}

TEST(LowerTimeline, OverlaysAreMeasureLocalVoices) {
    const auto result = lower_tune("[V:T1] C2 & E2 | F4 & G2 |");
    const auto& measures = result.voice().measures;
    ASSERT_EQ(measures.size(), 2U);
    ASSERT_EQ(measures[0].overlays.size(), 1U);
    const auto& overlay = measures[0].overlays[0];
    EXPECT_EQ(overlay.id, "T1.overlay1");
    EXPECT_EQ(overlay.measure_index, 0U);
    EXPECT_EQ(overlay.expected_duration, (Fraction{1, 4}));
    EXPECT_EQ(overlay.duration, (Fraction{1, 4}));
    EXPECT_EQ(result.text(overlay.anchor_span), "&");
    ASSERT_EQ(overlay.events.size(), 1U);
    EXPECT_EQ(overlay.events[0].start, (Fraction{0, 1}));
    EXPECT_EQ(measures[1].overlays.at(0).id, "T1.overlay2");
    EXPECT_EQ(count_code(result, "abc.voice.overlay_incomplete_measure"), 1U);
    EXPECT_EQ(result.lowered.diagnostics.back().message,
              "Overlay voice duration 1/4 is shorter than the measure-local duration 1/2");
}

TEST(LowerTimeline, AnOverlayAtTheStartOfAMeasureExpectsTheWholeMeasure) {
    const auto metered = lower_tune("& C8 | D8", "L:1/8\nM:4/4\n");
    EXPECT_EQ(metered.voice().measures[0].overlays.at(0).expected_duration, (Fraction{1, 1}));
    EXPECT_TRUE(metered.codes().empty());
    const auto free = lower_tune("& C2 |", "L:1/8\nM:none\n");
    EXPECT_EQ(count_code(free, "abc.voice.overlay_overfull_measure"), 1U);
}

TEST(LowerTimeline, PickupsAndCompleteMeasuresFollowTheHeaderMeter) {
    const auto result = lower_tune("C2 | C6 | [M:2/4] C4 |", "L:1/8\nM:3/4\n");
    const auto& measures = result.voice().measures;
    ASSERT_EQ(measures.size(), 3U);
    EXPECT_TRUE(measures[0].pickup);
    EXPECT_FALSE(measures[0].complete);
    EXPECT_TRUE(measures[1].complete);
    EXPECT_FALSE(measures[1].pickup);
    EXPECT_EQ(measures[2].expected, (Fraction{3, 4}));  // measured against the header meter
    EXPECT_FALSE(measures[2].complete);
}

}  // namespace
}  // namespace orvik_test
