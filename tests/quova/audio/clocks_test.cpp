/*
 * Checks the arithmetic that ties seconds, frames and beats together. A beat clock turns a list of
 * tempo points into segments and reads beats from seconds; an effective clock works in frames on
 * an authored tempo map and can be retimed from an anchor frame onward. The expected values are
 * worked out by hand from 48 kHz and 960 ticks a beat.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quova/audio/effective_clock.h"
#include "quova/audio/tempo.h"

namespace {

using quova_audio::effective_clock::AuthoredTempoMap;
using quova_audio::effective_clock::EffectiveClock;
using quova_audio::tempo::BeatClock;
using quova_audio::tempo::TempoPoint;

EffectiveClock clock_of(const std::vector<TempoPoint>& points, std::uint32_t rate = 48'000) {
    return EffectiveClock(AuthoredTempoMap::from_tempo_map(points, 960.0), rate);
}

TEST(BeatClock, EmptyTempoListRunsAtOneHundredTwenty) {
    BeatClock clock = BeatClock::from_tempo_map({}, 960.0);
    EXPECT_DOUBLE_EQ(clock.beats_at(1.0), 2.0);
    // Times before the start, and NaN, read as beat 0, so callers get a usable number.
    EXPECT_DOUBLE_EQ(clock.beats_at(-3.0), 0.0);
    EXPECT_DOUBLE_EQ(clock.beats_at(std::nan("")), 0.0);
    EXPECT_DOUBLE_EQ(AuthoredTempoMap::from_tempo_map({}, 960.0).base_bpm(), 120.0);
}

TEST(BeatClock, LateFirstPointIsPrecededByOneHundredTwenty) {
    std::vector<TempoPoint> points{{960, 1'000'000}};  // 60 BPM from beat 1
    BeatClock clock = BeatClock::from_tempo_map(points, 960.0);
    ASSERT_EQ(clock.segments().size(), 2u);
    // Beat 1 at 120 BPM falls at 0.5 s. From there 60 BPM gives one beat a second, so 1.5 s is
    // beat 2.
    EXPECT_DOUBLE_EQ(clock.segments()[1].start_seconds, 0.5);
    EXPECT_DOUBLE_EQ(clock.beats_at(1.5), 2.0);
    EXPECT_DOUBLE_EQ(AuthoredTempoMap::from_tempo_map(points, 960.0).base_bpm(), 120.0);
}

TEST(BeatClock, ZeroTempoPointsAreDroppedAndTheLaterOfOneTickHolds) {
    std::vector<TempoPoint> points{{0, 0}, {0, 500'000}, {0, 250'000}};
    BeatClock clock = BeatClock::from_tempo_map(points, 960.0);
    // 250,000 microseconds a beat is 240 BPM, or four beats a second.
    EXPECT_DOUBLE_EQ(clock.beats_at(1.0), 4.0);
    AuthoredTempoMap authored = AuthoredTempoMap::from_tempo_map(points, 960.0);
    ASSERT_EQ(authored.segments().size(), 1u);
    EXPECT_DOUBLE_EQ(authored.base_bpm(), 240.0);
}

TEST(BeatClock, CrossedSegmentsLieStrictlyInsideTheSpan) {
    // Segments at 0 s, 0.5 s and 1 s.
    std::vector<TempoPoint> points{{0, 500'000}, {960, 500'000}, {1920, 500'000}};
    BeatClock clock = BeatClock::from_tempo_map(points, 960.0);
    // The span runs from 0 s to 1 s, so the segments starting on its two edges are left out.
    auto crossed = clock.crossed_segments(0, 48'000, 48'000);
    ASSERT_EQ(crossed.size(), 1u);
    EXPECT_DOUBLE_EQ(crossed[0].start_seconds, 0.5);
    EXPECT_TRUE(clock.crossed_segments(10, 10, 48'000).empty());
}

TEST(EffectiveClock, OverrideChangesTheRateButNotTheBeatAtTheAnchor) {
    EffectiveClock clock = clock_of({{0, 500'000}});
    double before = clock.beat_at_frame(24'000);
    clock.retime(24'000, 1, 240.0);
    EXPECT_DOUBLE_EQ(clock.speed(), 2.0);
    EXPECT_DOUBLE_EQ(clock.beat_at_frame(24'000), before);
    // 48,000 frames after the anchor is one second, which holds four beats at 240 BPM.
    EXPECT_DOUBLE_EQ(clock.beat_at_frame(72'000), before + 4.0);
    EXPECT_EQ(clock.frame_for_future_beat(before), 24'000u);
    // A beat behind the anchor has no future frame, and neither has an infinite one.
    EXPECT_EQ(clock.frame_for_future_beat(before - 1e-6), std::nullopt);
    EXPECT_EQ(clock.frame_for_future_beat(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(EffectiveClock, OverridesAreHeldAndOnlyNewerGenerationsApply) {
    struct Case {
        double requested;
        double speed;
    };
    // Requests are held to 20 to 300 BPM, and the speed is the ratio to the authored 120. NaN
    // leaves the speed at 1.
    for (Case c : {Case{10.0, 20.0 / 120.0}, Case{900.0, 300.0 / 120.0}, Case{std::nan(""), 1.0}}) {
        EffectiveClock clock = clock_of({});
        clock.retime(0, 1, c.requested);
        EXPECT_DOUBLE_EQ(clock.speed(), c.speed) << c.requested;
    }
    EffectiveClock clock = clock_of({});
    clock.retime(0, 5, 240.0);
    // An equal generation is ignored completely, so even the anchor stays at 0.
    clock.retime(1'000, 5, 60.0);
    EXPECT_DOUBLE_EQ(clock.speed(), 2.0);
    EXPECT_EQ(clock.anchor_frame(), 0u);
    clock.retime(48'000, 6, std::nullopt);
    EXPECT_DOUBLE_EQ(clock.speed(), 1.0);
    EXPECT_EQ(clock.tempo_override(), std::nullopt);
    // The second played at 240 BPM keeps its four beats after the override is lifted.
    EXPECT_DOUBLE_EQ(clock.beat_at_frame(48'000), 4.0);
}

TEST(EffectiveClock, FollowsAuthoredTempoChanges) {
    // 120 BPM for two beats, then 60 BPM.
    EffectiveClock clock = clock_of({{0, 500'000}, {1920, 1'000'000}});
    EXPECT_EQ(clock.frame_for_future_beat(2.0), 48'000u);
    EXPECT_EQ(clock.frame_for_future_beat(3.0), 96'000u);
    // 72,000 frames are 1.5 s: two beats in the first second, then half a beat at 60 BPM.
    EXPECT_DOUBLE_EQ(clock.beat_at_frame(72'000), 2.5);
}

}  // namespace
