/*
 * Checks how a recorded performance is aligned with a score. A timeline of quarter and second
 * pairs is first sorted, cleaned and shifted to zero, then read in either direction. A plan built
 * on it converts the pianist's seconds to ticks and blends them with the file's timing by an
 * intensity from 0 to 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quova/performer/reference.h"

namespace quova_performer::reference {
namespace {

// Nine points, for quarters 0 to 8, lie on a straight line, so one quarter has the same length
// throughout. Part 0 alone is marked as the pianist's.
ReferencePerformance steady(double seconds_per_quarter, double start_seconds) {
    ReferencePerformance r;
    for (int q = 0; q <= 8; ++q) {
        r.timeline.points.push_back({static_cast<double>(q), start_seconds + q * seconds_per_quarter});
    }
    r.piano_parts = {0};
    return r;
}

TEST(ReferenceTimeline, NormalisingDropsUnusablePointsAndShiftsToZero) {
    ReferencePerformance r;
    r.timeline.points = {{2, 2.0},
                         {0, 1.0},
                         {1, 1.5},
                         {1.0000000001, 1.6},
                         {3, 2.0000001},
                         {std::numeric_limits<double>::quiet_NaN(), 3.0},
                         {4, std::numeric_limits<double>::infinity()}};
    // After sorting by quarter, the point at 1.0000000001 goes because it nearly repeats quarter
    // 1, and the one at 3 because its time barely advances. Non-finite points go too. The first
    // remaining time, 1.0, becomes the offset.
    const auto [timeline, offset] = r.normalized();
    EXPECT_EQ(offset, 1.0);
    EXPECT_EQ(timeline.points, (std::vector<TimelinePoint>{{0, 0.0}, {1, 0.5}, {2, 1.0}}));
    // Beyond either end the nearest slope, 0.5 s a quarter, is carried on, so quarter -2 gives a
    // negative time.
    EXPECT_EQ(timeline.seconds_at(4.0), 2.0);
    EXPECT_EQ(timeline.seconds_at(-2.0), -1.0);
    EXPECT_EQ(timeline.quarter_at(0.75), 1.5);
    EXPECT_EQ(timeline.tempo_changes(0, 2),
              (std::vector<std::pair<double, std::uint32_t>>{{0, 500'000}, {1, 500'000}}));
}

TEST(ReferencePlan, IntensityBlendsBetweenTheFileAndThePianist) {
    ReferencePerformance r = steady(0.6, 1.0);
    r.notes = {{0, 2.0, 1.0 + 2 * 0.6 + 0.06, 1.0 + 3 * 0.6, 60, 100},
               {0, 2.0, 1.0 + 2 * 0.6, 1.0, 60, 80},  // released before it was played
               {1, 4.0, 1.0 + 4 * 0.6, 1.0 + 5 * 0.6, 48, 70}};
    // The first pedal event comes a second before the timeline starts and ends up at tick 0. The
    // second, 0.6 s in, falls on quarter 1, tick 480.
    r.pedals = {{0.0, 127}, {1.0 + 0.6, 0}};
    const smf_tempo::TempoList file_tempo{{0, 500'000}};

    // At intensity 0 the onsets and tempo are the file's, yet the velocities are still the
    // pianist's.
    const auto still = ReferencePlan::make(r, file_tempo, 480, 0.0).value();
    EXPECT_EQ(still.tempo.front(), (smf_tempo::TempoPoint{0, 500'000}));
    const auto& queue = still.queues.at({0, 960, 60});
    ASSERT_EQ(queue.size(), 2u);
    // Several notes at one place are taken in the order they were played.
    EXPECT_EQ(queue[0].onset, 960u);
    EXPECT_EQ(queue[0].velocity, 80);
    // A release that precedes its onset is moved to one tick after it, so the note keeps a
    // positive length.
    EXPECT_EQ(queue[0].release, 961u);
    EXPECT_EQ(queue[1].onset, 960u);

    const auto full = ReferencePlan::make(r, file_tempo, 480, 1.0).value();
    EXPECT_EQ(full.tempo.front(), (smf_tempo::TempoPoint{0, 600'000}));
    // 0.06 s late at 0.6 s a quarter is a tenth of a quarter: 48 ticks.
    EXPECT_EQ(full.queues.at({0, 960, 60})[1].onset, 960u + 48u);
    EXPECT_EQ(full.queues.at({0, 960, 60})[1].release, 1440u);
    // The two notes at 960 are played at 960 and 1008; the map keeps the earlier one.
    EXPECT_EQ(full.onset_map.at(960), 960u);
    EXPECT_FALSE(full.onset_map.contains(1920));  // part 1 is not the pianist's
    EXPECT_EQ(full.pedals, (std::vector<std::pair<std::uint64_t, std::uint8_t>>{{0, 127}, {480, 0}}));

    ReferencePerformance one;
    one.timeline.points = {{0, 0.0}};
    // One point gives no slope and hence no tempo, so no plan is made.
    EXPECT_FALSE(ReferencePlan::make(one, file_tempo, 480, 1.0).has_value());
}

}  // namespace
}  // namespace quova_performer::reference
