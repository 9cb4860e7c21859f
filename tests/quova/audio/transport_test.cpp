/*
 * Checks how tempo and meter maps turn into what a plug-in is told about musical time. A tempo map
 * becomes a clock, and the clock together with the meter points gives the tempo, meter and bar
 * start at a frame. The block walkers compare that with the last values sent and report a change
 * at its offset within the block. That last-sent state is carried from call to call, so blocks
 * have to be walked in order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "quova/audio/transport.h"

namespace {

using namespace quova_audio::transport;
using quova_audio::effective_clock::AuthoredTempoMap;
using quova_audio::effective_clock::EffectiveClock;
using quova_audio::tempo::BeatClock;
using quova_audio::tempo::TempoPoint;

// The stored value is 60,000,000 / BPM, so 60 gives 1,000,000. Zero, negative and NaN tempos fall
// back to 120 BPM, which is 500,000. At 1e12 BPM the quotient is far below one and is held at 1,
// so a quarter note does not become zero long.
TEST(TempoContext, ConstantTempoInMicrosecondsPerQuarter) {
    struct Case {
        double bpm;
        std::uint32_t micros;
    };
    for (Case c :
         {Case{60.0, 1'000'000}, Case{0.0, 500'000}, Case{-5.0, 500'000}, Case{std::nan(""), 500'000}, Case{1e12, 1}}) {
        TempoContext context = TempoContext::constant(c.bpm);
        ASSERT_EQ(context.tempos.size(), 1u);
        EXPECT_EQ(context.tempos[0].micros_per_quarter, c.micros) << c.bpm;
        EXPECT_EQ(context.ticks_per_quarter, 480);
        EXPECT_TRUE(context.meters.empty());
    }
}

TEST(Transport, MeterDefaultsToFourFourAndZeroReadsAsOne) {
    BeatClock clock = BeatClock::from_tempo_map({}, 480.0);
    EXPECT_EQ(transport_for_block(clock, {}, 480, 0, 48'000), (BlockTransport{120.0, 4, 4}));
    std::vector<MeterPoint> meters{{0, 0, 4}};
    EXPECT_EQ(transport_for_block(clock, meters, 480, 0, 48'000), (BlockTransport{120.0, 1, 4}));
}

// A bar is numerator * 4 / denominator quarter notes, so 3/4 and 6/8 both last 3 and position 10
// falls in the bar from 9. A position before beat 0 without meters reports 0, not the bar at -4.
// The offset 7 is passed through unchanged.
TEST(Transport, BarStartOfTheMusicalPosition) {
    struct Case {
        std::vector<MeterPoint> meters;
        double position;
        double bar_start;
    };
    std::vector<Case> cases{
        {{{0, 3, 4}}, 10.0, 9.0},
        {{{0, 6, 8}}, 10.0, 9.0},
        {{{4800, 3, 4}}, 9.0, 8.0},  // before the first meter point: 4/4 from beat 0
        {{}, -2.0, 0.0},
    };
    for (const Case& c : cases) {
        MusicalPosition position = musical_position_command(c.meters, 480, 7, c.position);
        EXPECT_DOUBLE_EQ(position.bar_start_quarter_notes, c.bar_start) << c.position;
        EXPECT_EQ(position.offset, 7u);
    }
}

TEST(Transport, OfflineBlocksReportChangesOnceAtTheirOffsets) {
    // 120 BPM, then 60 BPM from beat 2 (1 s), and 3/4 from beat 4 (3 s).
    std::vector<TempoPoint> tempos{{0, 500'000}, {960, 1'000'000}};
    std::vector<MeterPoint> meters{{1920, 3, 4}};
    BeatClock clock = BeatClock::from_tempo_map(tempos, 480.0);
    LastSentTransport last;
    SplitOffsets splits;
    auto record = [&](std::uint32_t offset) { splits.record(offset); };
    for_each_transport_command(clock, meters, 480, 0, 48'000, 48'000, last, record);
    EXPECT_EQ(splits.offsets, (std::vector<std::uint32_t>{0}));
    splits.offsets.clear();
    // The segment starting exactly at the block's first frame is seen at position S.
    for_each_transport_command(clock, meters, 480, 48'000, 48'000, 48'000, last, record);
    EXPECT_EQ(splits.offsets, (std::vector<std::uint32_t>{0}));
    splits.offsets.clear();
    // Beats 2 to 4 at 60 BPM take two seconds after the first one, so the meter change falls on
    // frame 144,000, which is offset 48,000 in a block starting at 96,000.
    for_each_transport_command(clock, meters, 480, 96'000, 96'000, 48'000, last, record);
    EXPECT_EQ(splits.offsets, (std::vector<std::uint32_t>{48'000}));
    splits.offsets.clear();
    // Tempo and meter are the same as those last sent, so this block reports nothing, not even at
    // its first frame.
    for_each_transport_command(clock, meters, 480, 192'000, 1'000, 48'000, last, record);
    EXPECT_TRUE(splits.offsets.empty());
}

TEST(Transport, RealTimeTempoFollowsTheOverride) {
    std::vector<TempoPoint> tempos{{0, 500'000}};
    EffectiveClock clock(AuthoredTempoMap::from_tempo_map(tempos, 480.0), 48'000);
    // The override lives in the effective clock. The beat clock built below from the same tempo
    // map still answers with the authored 120 BPM.
    clock.retime(0, 1, 240.0);
    EXPECT_DOUBLE_EQ(effective_transport_for_frame(clock, {}, 480, 1'000).tempo_bpm, 240.0);
    EXPECT_DOUBLE_EQ(transport_for_block(BeatClock::from_tempo_map(tempos, 480.0), {}, 480, 1'000, 48'000).tempo_bpm,
                     120.0);
}

TEST(Transport, RealTimeStagingStopsAtCapacityAndFlagsOverflow) {
    // A meter change at beat 1 (0.5 s at 120 BPM) falls inside the first block.
    std::vector<MeterPoint> meters{{480, 3, 4}};
    EffectiveClock clock(AuthoredTempoMap::from_tempo_map({}, 480.0), 48'000);
    LastSentTransport last;
    // Two slots are the whole capacity. The opening tempo and time signature, both at offset 0,
    // fill them, so the 3/4 change at frame 24,000 finds no room: it is dropped and flagged, and
    // `count` stays at 2.
    std::array<TransportCommand, 2> staged{};
    std::size_t count = 0;
    bool overflow = false;
    for_each_effective_transport_command(clock, meters, 480, 0, 48'000, last, staged, count, overflow);
    ASSERT_EQ(count, 2u);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(staged[0].kind, TransportCommand::Kind::Tempo);
    EXPECT_EQ(staged[1].kind, TransportCommand::Kind::TimeSignature);
    EXPECT_EQ(staged[1].offset, 0u);
    EXPECT_EQ(last.numerator, 3u);  // the dropped change is still the one last seen
}

}  // namespace
