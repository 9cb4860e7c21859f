// One live effect slot over scripted lap sessions: its exact lag, wet or dry, the crossfade to the dry path on
// every kind of fault, and the transport it tells the worker.
#include "quova/audio/effect_processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "quova/audio/effect_fixture.h"

namespace {

using namespace quova_audio::effect_graph;
using namespace quova_audio_tests;
namespace rt = kavlo::realtime;
namespace ec = quova_audio::effective_clock;

// Tempo points are pairs of a tick and the microseconds per quarter note, so with 480 ticks to the
// quarter {8 * 480, 1'000'000} means 60 BPM from beat 8.
ec::EffectiveClock clock_of(std::vector<quova_audio::tempo::TempoPoint> tempos, double ticks = 480.0) {
    return ec::EffectiveClock(ec::AuthoredTempoMap::from_tempo_map(tempos, ticks), 48000);
}

// What a processor needs from its graph in each call. The health record covers one slot with id
// 41, but faults are asked for by place, so the tests query 0.
struct Slot {
    ec::EffectiveClock clock = clock_of({});
    quova_audio::transport::TempoContext tempo = quova_audio::transport::TempoContext::constant(120.0);
    GraphHealth health{{41}};

    /// Feeds `input` through in blocks of `block` frames from engine frame 0 and gives the left output.
    std::vector<float> through(EffectProcessor& processor, const std::vector<float>& input, std::size_t block,
                               std::uint64_t offset = 0) {
        std::vector<float> left = input;
        std::vector<float> right = input;
        // Engine frames start at 0 in every call, while the processor keeps its buffers, so calls
        // in a row carry on the same audio.
        for (std::size_t start = 0; start < input.size(); start += block) {
            const std::size_t n = std::min(block, input.size() - start);
            processor.process(std::span(left).subspan(start, n), std::span(right).subspan(start, n), start, offset,
                              clock, tempo, true, health);
        }
        return left;
    }
};

std::vector<float> ramp(std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The pattern repeats after 997 frames, which fits no lap or block length used here, so
        // audio that is a lap or a block off does not match.
        samples[i] = 0.001f * static_cast<float>(i % 997);
    }
    return samples;
}

// The plug-in latency must equal what the session really delays by, since the processor can only
// line up its dry path with the number it is told. Tests that look at commands or worker faults
// add a handle themselves.
EffectProcessorParts scripted(const EffectScript& script, std::size_t lap) {
    EffectProcessorParts parts;
    parts.session = std::make_unique<ScriptedLapSession>(script);
    parts.max_block = lap;
    parts.plugin_latency = script.latency;
    return parts;
}

TEST(StereoDelay, DelaysByItsLengthAndALengthOfZeroNotAtAll) {
    StereoDelay delay(3);
    std::vector<float> left{1, 2, 3, 4, 5, 6}, right = left;
    delay.process(left, right);
    // The last three samples, 4, 5 and 6, are still inside the delay and would come out with the
    // next call.
    EXPECT_EQ(left, (std::vector<float>{0, 0, 0, 1, 2, 3}));
    StereoDelay none;
    std::vector<float> kept{1, 2};
    // One vector can stand for both channels only because a delay of length zero touches neither.
    none.process(kept, kept);
    EXPECT_EQ(kept, (std::vector<float>{1, 2}));
}

TEST(EffectProcessor, APassThroughIsItsInputOneLapLate) {
    EffectProcessorParts parts;
    parts.max_block = 512;
    parts.bypass = true;
    EffectProcessor processor(std::move(parts));
    EXPECT_EQ(processor.latency(), 512u);
    Slot run;
    const auto input = ramp(3000);
    // Blocks of half a lap, with a last one of 184 frames, show that the lag does not depend on
    // where blocks end.
    const auto output = run.through(processor, input, 256);
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ(output[i], i < 512 ? 0.0f : input[i - 512]) << i;
    }
}

TEST(EffectProcessor, AWetEffectLagsByItsLatencyPlusALapEvenInBlocksShorterThanALap) {
    for (std::uint32_t latency : {0u, 32u}) {
        EffectScript script;
        script.gain = 2.0f;
        script.latency = latency;
        EffectProcessor processor(scripted(script, 512));
        EXPECT_EQ(processor.latency(), 512u + latency);
        Slot run;
        const auto input = ramp(4000);
        // Laps end inside blocks here: the first one is full at frame 12 of the sixth block, since
        // 5 × 100 + 12 = 512.
        const auto output = run.through(processor, input, 100);
        const std::size_t lag = 512 + latency;
        for (std::size_t i = 0; i < input.size(); ++i) {
            // Doubling a float is exact, so the comparison needs no tolerance and would notice any
            // trace of the dry signal in the mix.
            ASSERT_EQ(output[i], i < lag ? 0.0f : 2.0f * input[i - lag]) << latency << " " << i;
        }
        EXPECT_FALSE(run.health.is_faulted(0));
    }
}

TEST(EffectProcessor, EveryFaultCrossfadesToTheDelayedDryPathWithinSixtyFourFrames) {
    constexpr std::size_t kLap = 256;
    struct Case {
        const char* name;
        std::function<void(EffectScript&)> script;
        std::function<void(rt::SharedRealtimeState&)> latch;  // a fault the worker reports
        // Nothing empties the lanes in this test. 4096 is ample for eight laps, whereas a capacity
        // of 1 cannot take the commands of even the first lap.
        std::uint64_t lane_capacity = 4096;
        // Whether the fault also asks for the whole graph to be prepared again, beyond faulting
        // this slot.
        bool reprepare = false;
    };
    const Case cases[] = {
        {"nan", [](EffectScript& s) { s.nan_from_lap = 3; }, {}},
        {"refused publish", [](EffectScript& s) { s.refuse_from_lap = 3; }, {}},
        {"worker fault",
         {},
         [](rt::SharedRealtimeState& shared) {
             shared.latch_fault({rt::RealtimeFault::Kind::ProcessFailed, 1});
         }},
        {"reprepare",
         {},
         [](rt::SharedRealtimeState& shared) {
             shared.latch_fault({rt::RealtimeFault::Kind::ReprepareRequired, 16});
         },
         4096,
         true},
        {"full lanes", {}, {}, 1},
    };
    for (const Case& c : cases) {
        EffectScript script;
        script.gain = 2.0f;
        if (c.script) {
            c.script(script);
        }
        auto shared = std::make_shared<rt::SharedRealtimeState>();
        auto parts = scripted(script, kLap);
        parts.handle =
            rt::RealtimeHandle::create(std::make_shared<rt::CommandLanes>(c.lane_capacity, 1), shared, 48000);
        EffectProcessor processor(std::move(parts));
        Slot run;
        // With a constant input wet is 1.0 and dry is 0.5 at every frame, so the level alone tells
        // which path is playing.
        std::vector<float> input(kLap * 8, 0.5f);
        std::vector<float> output;
        for (std::size_t block = 0; block < 8; ++block) {
            // The fault is latched between two blocks, after three laps have run, which is why the
            // audio is fed one block at a time.
            if (block == 3 && c.latch) {
                c.latch(*shared);
            }
            std::vector<float> part(input.begin() + block * kLap, input.begin() + (block + 1) * kLap);
            auto out = run.through(processor, part, kLap);
            output.insert(output.end(), out.begin(), out.end());
        }
        EXPECT_TRUE(run.health.is_faulted(0)) << c.name;
        EXPECT_EQ(run.health.reprepare.load(), c.reprepare) << c.name;
        // Dry from 64 frames after the fault on; wet (1.0) before it, past the first lap.
        std::size_t first_not_wet = kLap;
        while (first_not_wet < output.size() && output[first_not_wet] == 1.0f) {
            ++first_not_wet;
        }
        // Guards the loop below: without frames left after the crossfade it would check nothing
        // and pass.
        ASSERT_LT(first_not_wet + kCrossfadeFrames, output.size()) << c.name;
        // The last frame of the crossfade must already be fully dry, hence the - 1. If the first
        // frame that is not wet is 1024, all from 1024 + 64 - 1 = 1087 on must be 0.5.
        for (std::size_t i = first_not_wet + kCrossfadeFrames - 1; i < output.size(); ++i) {
            ASSERT_EQ(output[i], 0.5f) << c.name << " " << i;
        }
        // Exactly zero at the end, so a faulted effect does not fade back in.
        EXPECT_EQ(processor.wet_gain(), 0.0f);
    }
}

TEST(EffectProcessor, ALateLapPlaysTheDryPathAndTheEffectComesBackOnTime) {
    constexpr std::size_t kLap = 256;
    EffectScript script;
    script.gain = 2.0f;
    script.late_lap = 3;  // published at the end of the fourth lap, wanted during the fifth
    EffectProcessor processor(scripted(script, kLap));
    Slot run;
    const auto input = ramp(kLap * 12);
    const auto output = run.through(processor, input, kLap);
    // A lap that misses its collection is no fault, or the effect could not come back.
    EXPECT_FALSE(run.health.is_faulted(0));
    for (std::size_t i = kLap; i < output.size(); ++i) {
        const float dry = input[i - kLap];
        // Lap 3 holds input frames 768 to 1023, which are due at 1024 to 1279. Those play dry, the
        // 64 frames from 1280 fade back, and from 1344 on the output is wet again.
        if (i < 4 * kLap || i >= 5 * kLap + kCrossfadeFrames) {
            ASSERT_EQ(output[i], 2.0f * dry) << i;
        } else if (i < 5 * kLap) {
            ASSERT_EQ(output[i], dry) << i;
        } else {
            // Only bounds are checked during the fade. They hold in this order because the ramp
            // has no negative samples, so the wet value is never below the dry one.
            ASSERT_GE(output[i], dry) << i;
            ASSERT_LE(output[i], 2.0f * dry) << i;
        }
    }
}

/// The commands a handle queued, in order.
std::vector<rt::RealtimeCommand> drain(rt::CommandLanes& lanes) {
    std::vector<rt::RealtimeCommand> commands;
    // Popping until the lanes are empty means that a later drain gives only the commands queued
    // since this one.
    while (auto next = lanes.commands.try_pop()) {
        commands.push_back(next->command);
    }
    return commands;
}

TEST(EffectProcessor, TellsTheWorkerTheTransportOfTheAudioItIsGiven) {
    auto lanes = std::make_shared<rt::CommandLanes>(4096, 1);
    EffectScript script;
    auto parts = scripted(script, 256);
    parts.handle = rt::RealtimeHandle::create(lanes, std::make_shared<rt::SharedRealtimeState>(), 48000);
    EffectProcessor processor(std::move(parts));
    Slot run;
    // 120 BPM, then 60 BPM from beat 8 (four seconds, frame 192,000).
    run.clock = clock_of({{0, 500'000}, {8 * 480, 1'000'000}});
    // process takes both the clock and the tempo context, so both must describe the same tempo
    // change.
    run.tempo.tempos = {{0, 500'000}, {8 * 480, 1'000'000}};
    std::vector<float> left(256), right(256);

    // Audio from before the timeline's start: the position runs back from beat 0 and is held there.
    processor.process(left, right, 100, 612, run.clock, run.tempo, true, run.health);
    auto first = drain(*lanes);
    // A first lap is preceded by the tempo, the time signature, the transport and the position, in
    // this order.
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(std::get<rt::command::Tempo>(first[0]).bpm, 120.0);
    EXPECT_EQ(std::get<rt::command::TimeSignature>(first[1]).numerator, 4);
    EXPECT_TRUE(std::get<rt::command::Transport>(first[2]).playing);
    // The audio is at frame 100 - 612 = -512, before beat 0. The difference is negative although
    // both numbers are unsigned, so it must not wrap to a huge position.
    EXPECT_EQ(std::get<rt::command::MusicalPosition>(first[3]).quarter_notes, 0.0);

    // A block across the tempo change at engine frame 192,000, with the audio 100 frames late: the change falls
    // at frame 100 of the block, stamped on the worker's stream.
    const std::uint64_t stream = 256;
    // The audio begins at frame 192,000 - 100 = 191,900, just before the tempo change, so the
    // block needs a second tempo inside it.
    processor.process(left, right, 192'000, 100, run.clock, run.tempo, false, run.health);
    auto second = drain(*lanes);
    ASSERT_EQ(second.size(), 5u);
    const auto& position = std::get<rt::command::MusicalPosition>(second[3]);
    // A beat at 120 BPM lasts 24,000 frames, so 100 frames before beat 8 is 8 - 100 / 24,000.
    EXPECT_NEAR(position.quarter_notes, 8.0 - 100.0 / 24'000.0, 1e-9);
    // In four-four time that position is still in the second bar, which begins at beat 4.
    EXPECT_EQ(position.bar_start_quarter_notes, 4.0);
    const auto& change = std::get<rt::command::Tempo>(second[4]);
    EXPECT_EQ(change.bpm, 60.0);
    // Stamps count the frames given to the worker, not engine frames: the first lap used 0 to 255,
    // so the change is at 256 + 100 = 356.
    EXPECT_EQ(change.frame, stream + 100);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rt::frame_of(second[i]), stream);
    }
}

TEST(EffectProcessor, ClearingZeroesEveryBufferAndPosition) {
    EffectScript script;
    EffectProcessor processor(scripted(script, 64));
    Slot run;
    // 200 frames are three laps of 64 and 8 frames of a fourth, so at the clear there is both a
    // lap in progress and audio still waiting to be played.
    run.through(processor, std::vector<float>(200, 0.25f), 50);
    processor.clear();
    run.health.reprepare.store(true);
    const auto output = run.through(processor, std::vector<float>(200, 0.0f), 50);
    // The second input is silent, so any sample that is not zero would be left over from the 0.25
    // fed before the clear.
    for (float sample : output) {
        ASSERT_EQ(sample, 0.0f);
    }
}

}  // namespace
