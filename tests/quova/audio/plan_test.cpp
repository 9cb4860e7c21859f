/*
 * Exercises compiling a score projection, with its tempo segments, routes and notes in ticks, into
 * a plan of strike and release events at frame positions. The tests build small projections by
 * hand and compare frames, event order and the plan's end. They cover rounding, tempo changes,
 * notes too short to sound and ticks near the integer limit.
 */
#include "quova/audio/plan.h"

#include <gtest/gtest.h>

#include <limits>

namespace quova_audio::plan {
namespace {

using quova_score::projection::PlaybackNoteEvent;
using quova_score::projection::PlaybackProjection;
using quova_score::projection::TempoSegment;

// One note event may carry several keys, and each key compiles to its own strike and release.
PlaybackNoteEvent note(std::vector<std::uint8_t> keys, std::uint64_t start, std::uint64_t duration,
                       std::uint64_t event = 1, std::uint64_t part = 1) {
    return {std::move(keys), {event}, {part}, {1}, {1}, start, duration, 90};
}

std::vector<std::uint64_t> frames(const PlaybackPlan& plan) {
    std::vector<std::uint64_t> out;
    for (const CompiledEvent& e : plan.events) {
        out.push_back(e.frame);
    }
    return out;
}

TEST(PlaybackPlan, TicksBecomeFramesAtThePlanRate) {
    // At 120 BPM and 48,000 Hz a quarter of 960 ticks lasts 24,000 frames, or 25 a tick, so the
    // second note runs from frame 25 to 50.
    PlaybackProjection projection{{{0, 120}}, {{"Flute", {1}}}, {note({60}, 0, 960), note({62}, 1, 1, 2)}, 2000, 960};
    PlaybackPlan at_48k = PlaybackPlan::compile(projection, 48'000);
    EXPECT_EQ(frames(at_48k), (std::vector<std::uint64_t>{0, 25, 50, 24'000}));
    // The end follows the last release at tick 960. The projection's own 2000 ticks would have
    // given frame 50,000.
    EXPECT_EQ(at_48k.end_frame, 24'000u);
    ASSERT_EQ(at_48k.routes.size(), 1u);
    EXPECT_EQ(at_48k.routes[0].instrument, "Flute");
    EXPECT_EQ(PlaybackPlan::compile(projection, 44'100).events[1].frame, 22u);  // floor of 22.97
}

TEST(PlaybackPlan, TempoSegmentsChangeTheFrameRateOfTicks) {
    // 60 BPM from beat 2: the second beat lasts a whole second. A segment of 0 BPM counts as 1 BPM.
    PlaybackProjection projection{{{960, 60}, {0, 120}}, {}, {note({60}, 960, 960)}, 1920, 960};
    // The segments are given out of order and must be sorted first. Beat one takes 24,000 frames
    // at 120 BPM and beat two 48,000 at 60 BPM, which puts the release at 72,000.
    PlaybackPlan plan = PlaybackPlan::compile(projection, 48'000);
    EXPECT_EQ(frames(plan), (std::vector<std::uint64_t>{24'000, 72'000}));
    EXPECT_EQ(plan.initial_bpm, 60);  // the first segment as the projection gives it

    PlaybackProjection slowest{{{0, 0}}, {}, {note({60}, 0, 1)}, 1, 960};
    EXPECT_EQ(PlaybackPlan::compile(slowest, 48'000).events[1].frame, 3000u);  // 48,000 x 60 / 960

    // The only segment starts at tick 960, and the ticks before it add no frames: tick 1920 lands
    // at 24,000, the length of 960 ticks at 120 BPM.
    PlaybackProjection late_tempo{{{960, 120}}, {}, {note({60}, 0, 1920)}, 1920, 960};
    EXPECT_EQ(frames(PlaybackPlan::compile(late_tempo, 48'000)), (std::vector<std::uint64_t>{0, 24'000}));
}

TEST(PlaybackPlan, EventsAtOneFrameReleaseBeforeTheyStrike) {
    PlaybackProjection projection{{}, {}, {note({67, 60, 64}, 0, 960, 1), note({64, 60, 67}, 960, 960, 2)}, 0, 960};
    PlaybackPlan plan = PlaybackPlan::compile(projection, 48'000);
    // With no tempo segment the plan falls back to 120 BPM and still holds one segment.
    EXPECT_EQ(plan.initial_bpm, 120);
    ASSERT_EQ(plan.tempo.segments().size(), 1u);
    ASSERT_EQ(plan.events.size(), 12u);
    std::vector<std::pair<bool, int>> at_beat_two;  // (is release, key)
    // Events 0 to 2 strike the first chord and 9 to 11 release the second. The six between share a
    // frame, where releasing first keeps a repeated key from being cut off by the old note's
    // release. Within each group keys ascend, whatever their order in the note.
    for (std::size_t i = 3; i < 9; ++i) {
        const CompiledEvent& e = plan.events[i];
        EXPECT_EQ(e.frame, 24'000u);
        at_beat_two.push_back(
            {std::holds_alternative<NoteOff>(e.kind), std::visit([](const auto& k) { return int{k.key}; }, e.kind)});
    }
    EXPECT_EQ(at_beat_two, (std::vector<std::pair<bool, int>>{
                               {true, 60}, {true, 64}, {true, 67}, {false, 60}, {false, 64}, {false, 67}}));
}

TEST(PlaybackPlan, NotesThatLastNoFrameSoundNothing) {
    // A one-tick grace note at 8 kHz and 60 BPM lasts 8000/960 < 9 frames but more than 0; at 1 Hz it lasts none.
    PlaybackProjection projection{{{0, 60}}, {}, {note({60}, 0, 1), note({}, 0, 960, 2)}, 960, 960};
    // At 1 Hz a quarter lasts one frame, so the one-tick note starts and ends at frame 0 and is
    // dropped.
    PlaybackPlan plan = PlaybackPlan::compile(projection, 1);
    EXPECT_TRUE(plan.events.empty());
    EXPECT_EQ(plan.end_frame, 1u);  // the keyless event still reaches the end
    EXPECT_EQ(PlaybackPlan::compile(projection, 8'000).events.size(), 2u);
}

TEST(PlaybackPlan, HugeTicksSaturate) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Start plus duration exceeds 64 bits, and so does the conversion to frames. Both must stop at
    // the maximum, since a wrapped value would place the end near the beginning.
    PlaybackProjection projection{{}, {}, {note({60}, kMax - 10, 100)}, 0, 1};
    PlaybackPlan plan = PlaybackPlan::compile(projection, 96'000);
    EXPECT_EQ(plan.end_frame, kMax);
    EXPECT_EQ(plan, PlaybackPlan::compile(projection, 96'000));
}

}  // namespace
}  // namespace quova_audio::plan
