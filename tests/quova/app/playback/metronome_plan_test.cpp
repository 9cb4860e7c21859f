/*
 * Checks the two ways of building a metronome plan: from MusicXML text and from the typed score
 * document. Both yield a list of measures with a meter pattern and a start and end in quarter-note
 * beats, or an error that says why no click can be given. The helpers build the smallest score
 * that sets up a given meter, and the tables pair each bad input with its exact error text.
 */
#include "quova/app/playback/metronome_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quova_app_playback::project_native_metronome_plan;
using quova_app_playback::project_typed_metronome_plan;
using quova_audio::metronome::MeterPattern;
namespace doc = quova_score::document;

/// An event of measure `measure` from `start` lasting `duration` ticks.
struct Authored {
    std::uint64_t measure;
    std::uint64_t start;
    std::uint64_t duration;
};

/// One part of one staff with two voices; the events alternate between the voices so that a measure's range
/// gathers them from both.
doc::ScoreDocument typed_score(std::vector<Authored> events, std::vector<doc::MeterMark> marks) {
    doc::ScoreDocument score;
    score.meter_marks = std::move(marks);
    doc::Part part;
    doc::Staff staff;
    staff.voices.resize(2);
    // Counts events across both voices: its parity picks the voice and its value plus one is the
    // event id, so ids start at 1 and stay unique. Two events of one measure listed in a row
    // therefore land in different voices.
    std::size_t at = 0;
    for (const Authored& e : events) {
        quova_score::event::ScoreEvent event{{at + 1}, {e.measure}, e.start, e.duration, quova_score::event::Note{}};
        staff.voices[at % 2].events.push_back(event);
        ++at;
    }
    part.staves.push_back(std::move(staff));
    score.parts.push_back(std::move(part));
    return score;
}

/// Two measures of one part under the given time signature elements; each measure holds one note of `divisions`.
std::string score_with_time(const std::string& time, int first_divisions, int second_divisions) {
    auto note = [](int duration) {
        return "<note><pitch><step>C</step><octave>5</octave></pitch><duration>" + std::to_string(duration) +
               "</duration></note>";
    };
    // With divisions of 2, a duration counts eighth notes: 5 is a full 5/8 bar. The time element
    // goes inside the first measure's attributes, so the second measure has to inherit the meter.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0"><part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
<part id="P1"><measure number="1"><attributes><divisions>2</divisions>)" +
           time + "</attributes>" + note(first_divisions) + R"(</measure><measure number="2">)" +
           note(second_divisions) + "</measure></part></score-partwise>";
}

TEST(MetronomePlan, AdditiveMeterAddsItsBeats) {
    auto plan =
        project_native_metronome_plan(score_with_time("<time><beats>3+2</beats><beat-type>8</beat-type></time>", 5, 5));
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_EQ(plan->measures->size(), 2u);
    const auto& first = plan->measures->front();
    const auto meter = std::get<MeterPattern>(first.pattern);
    EXPECT_EQ(meter.numerator, 5);
    EXPECT_EQ(meter.denominator, 8);
    EXPECT_DOUBLE_EQ(first.start_beat, 0.0);
    EXPECT_DOUBLE_EQ(first.end_beat, 2.5);
    EXPECT_DOUBLE_EQ((*plan->measures)[1].start_beat, 2.5);
}

TEST(MetronomePlan, MeterThatCannotBeClickedSaysWhy) {
    struct Case {
        std::string time;
        std::string_view reason;
    };
    // The last case leaves the attributes without a time element, which must be told apart from
    // the explicit senza-misura before it.
    const Case cases[] = {
        {"<time><beats>2</beats><beat-type>4</beat-type><beats>3</beats><beat-type>8</beat-type></time>",
         "native meter has mixed beat denominators"},
        {"<time><senza-misura/></time>", "native measure is unmetered"},
        {"", "native measure has no governing meter"},
    };
    for (const Case& c : cases) {
        auto plan = project_native_metronome_plan(score_with_time(c.time, 4, 4));
        ASSERT_FALSE(plan) << c.time;
        EXPECT_EQ(plan.error(), c.reason) << c.time;
    }
    // Text that is not a score must come back as an error too; its wording is left open here.
    EXPECT_FALSE(project_native_metronome_plan("<not-a-score/>"));
}

TEST(MetronomePlan, TypedMeasuresReachTheNextMeasureAndTheLastItsOwnEnd) {
    // Measure 1 is authored in two voices; measure 2 ends early, leaving a gap before measure 3; a mark at
    // measure 3's own start governs it, and of two marks at one tick the later in the list wins.
    auto plan = project_typed_metronome_plan(typed_score({{1, 0, 960}, {1, 960, 2880}, {2, 3840, 960}, {3, 7680, 1920}},
                                                         {{0, 2, 4}, {0, 4, 4}, {7680, 3, 4}}));
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_EQ(plan->measures->size(), 3u);
    const auto& m = *plan->measures;
    EXPECT_EQ(std::get<MeterPattern>(m[0].pattern).numerator, 4);
    // There are 960 ticks to a quarter: the two events of measure 1 cover 0 to 3840, which is 4
    // beats.
    EXPECT_DOUBLE_EQ(m[0].end_beat, 4.0);
    EXPECT_DOUBLE_EQ(m[1].start_beat, 4.0);
    // The only event of measure 2 ends at tick 4800, beat 5, but the measure runs on to the start
    // of measure 3 at tick 7680, beat 8. Clicks would otherwise stop in the gap.
    EXPECT_DOUBLE_EQ(m[1].end_beat, 8.0);
    EXPECT_EQ(std::get<MeterPattern>(m[2].pattern).numerator, 3);
    EXPECT_DOUBLE_EQ(m[2].start_beat, 8.0);
    // No measure follows, so the end comes from the last event: 7680 + 1920 = 9600 ticks, beat 10.
    // A full 3/4 bar would end at beat 11, so the meter does not stretch the last measure.
    EXPECT_DOUBLE_EQ(m[2].end_beat, 10.0);
    EXPECT_FALSE(plan->plan.clicks().empty());
}

TEST(MetronomePlan, TypedProjectionSaysWhichMeasureFails) {
    struct Case {
        std::vector<Authored> events;
        std::vector<doc::MeterMark> marks;
        std::string_view reason;
    };
    // In order: an event of no length gives no range; two measures start at tick 0 and are named
    // in ascending order though listed in reverse; a mark at 3841 falls one tick inside measure 2,
    // which starts at 3840; a mark at 1440 sits at the end of a measure covering 480 to 1440 and
    // so comes too late for it; and 0/4 gets through the projection but is turned down by the
    // click plan, whose reason is passed on with a prefix.
    const Case cases[] = {
        {{{1, 0, 0}}, {{0, 4, 4}}, "the score has no authored measure ranges"},
        {{{2, 0, 960}, {1, 0, 480}}, {{0, 4, 4}}, "measures 1 and 2 share the authored start tick 0"},
        {{{1, 0, 3840}, {2, 3840, 3840}},
         {{0, 4, 4}, {3841, 3, 4}},
         "score meter changes at tick 3841 inside measure 2"},
        {{{1, 480, 960}}, {{1440, 4, 4}}, "measure 1 at tick 480 has no governing score meter"},
        {{{1, 0, 3840}}, {{0, 0, 4}}, "audio click plan rejected: measure 1 has invalid meter 0/4"},
    };
    for (const Case& c : cases) {
        auto plan = project_typed_metronome_plan(typed_score(c.events, c.marks));
        ASSERT_FALSE(plan) << c.reason;
        EXPECT_EQ(plan.error(), c.reason);
    }
}

}  // namespace
