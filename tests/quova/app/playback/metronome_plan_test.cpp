#include "quova/app/playback/metronome_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quova_app_playback::project_native_metronome_plan;
using quova_audio::metronome::MeterPattern;

/// Two measures of one part under the given time signature elements; each measure holds one note of `divisions`.
std::string score_with_time(const std::string& time, int first_divisions, int second_divisions) {
    auto note = [](int duration) {
        return "<note><pitch><step>C</step><octave>5</octave></pitch><duration>" + std::to_string(duration) +
               "</duration></note>";
    };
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
    EXPECT_FALSE(project_native_metronome_plan("<not-a-score/>"));
}

}  // namespace
