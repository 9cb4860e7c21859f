/*
 * Drives the host's RemoteBlockEngine against a worker played by the test, with both ends of the
 * shared data plane in one process. A lap runs in a fixed order: publish_lap sends input audio and
 * commands, the worker takes them and answers with audio and status, and collect_lap waits for
 * that answer within a time budget. A new lap can start only after the last one is collected. The
 * tests follow good laps, late answers and the stop sequence, and check that each way of failing
 * leaves its own terminal cause and the fault shown to the caller.
 */
#include "kavlo/isolation/remote_block_engine.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kavlo/allocations.h"
#include "kavlo/isolation/live_plane.h"
#include "kavlo/realtime/remote_callback_core.h"

namespace kavlo_isolation::remote {
namespace {

namespace bw = blockwire;
namespace rt = kavlo::realtime;
using layout::kAudioIn;
using layout::kAudioOut;
using layout::kCommands;
using layout::kStatus;
using Kind = RealtimeFault::Kind;
using plane::FaultBody;

// Fails the build, rather than a test, if the engine stops meeting the interface the realtime
// callback code expects.
static_assert(rt::RemoteChunkSource<RemoteBlockEngine>);

constexpr std::uint32_t kFrames = 64;
constexpr std::uint32_t kChannels = 2;
// Sized for three channels although the engine runs with two: 4 * 3 * 64 = 768 sample bytes after
// the header. An answer with one channel too many thus fits the slot and reaches the engine's own
// check.
constexpr std::uint32_t kAudioSlotBytes =
    bw::kAudioHeaderBytes + 4 * (kChannels + 1) * kFrames;  // room for a wrong block
// Leaves room for two event records, matching event_capacity and the limit passed when a status is
// encoded.
constexpr std::size_t kStatusBytes = bw::kStatusHeaderBytes + 2 * bw::kEmittedRecordBytes;

// The region shapes stand in role order: audio in, audio out, commands, status. max_channels
// allows the extra channel for the same reason as the audio slot size.
layout::LayoutInputs inputs() {
    layout::LayoutInputs in;
    in.build = layout::BuildIdentity{1, 2, 3, 4};
    in.generation = 0x55;
    in.regions = {layout::RegionShape{2, kAudioSlotBytes}, layout::RegionShape{2, kAudioSlotBytes},
                  layout::RegionShape{2, 24 + 32 * 4}, layout::RegionShape{2, kStatusBytes}};
    in.sample_format = bw::kSampleFormatF32;
    in.max_frames = kFrames;
    in.max_channels = kChannels + 1;
    return in;
}

// At most two commands go into one lap while the queue holds eight, so a test can queue more than
// a lap takes.
rt::RealtimeCapacities capacities() {
    rt::RealtimeCapacities caps;
    caps.command_capacity = 8;
    caps.emergency_capacity = 2;
    caps.max_commands_per_chunk = 2;
    caps.event_capacity = 2;
    return caps;
}

/// The worker's side of the laps, played by the test.
struct Worker {
    // Not owned: the plane must outlive the worker, which Session ensures by declaring its planes
    // first.
    plane::DataPlane& plane;
    // Shared by all reads, so each one overwrites the bytes of the one before.
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(4096);
    std::vector<rt::RealtimeCommand> commands = std::vector<rt::RealtimeCommand>(8);

    /// Reads and acknowledges the lap's audio in and commands; gives the decoded batch.
    bw::CommandBatch::Decoded take(std::uint64_t sequence) {
        // Commands must be read last, because the decoding below uses whatever the final read left
        // in scratch.
        for (auto role : {kAudioIn, kCommands}) {
            auto read = plane.read(role, sequence, scratch);
            EXPECT_TRUE(std::holds_alternative<plane::ReadReceipt>(read)) << sequence;
            // A failed EXPECT does not stop the function, and std::get would throw on the wrong
            // alternative, so an empty batch is returned instead.
            if (!std::holds_alternative<plane::ReadReceipt>(read)) {
                return {};
            }
            EXPECT_TRUE(plane.acknowledge(std::get<plane::ReadReceipt>(read)));
        }
        // The decoded commands land in the commands member, and the returned batch holds the count
        // and flags. The next take overwrites them.
        return bw::CommandBatch::decode(scratch, 8, commands).value();
    }

    /// As `take`, once the host has published `sequence`.
    bw::CommandBatch::Decoded take_when_ready(std::uint64_t sequence) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polling reads without acknowledging, so take can read the same sequence again. Once the
        // commands are there, take expects the audio as well, so the host has to publish commands
        // after audio. The 30-second limit turns a missing lap into a failed expectation instead
        // of a hang.
        while (std::holds_alternative<plane::NotYetAvailable>(plane.read(kCommands, sequence, scratch)) &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        }
        return take(sequence);
    }

    /// Answers `sequence` with every sample `value` and `status`.
    void answer(std::uint64_t sequence, const bw::StatusBlock& status, float value = 0.25F,
                std::uint32_t channels = kChannels) {
        std::vector<float> samples(kFrames, value);
        // Each channel views the same samples, so a larger channel count needs no further sample
        // data.
        std::vector<std::span<const float>> views(channels, samples);
        std::vector<std::uint8_t> audio(bw::kAudioHeaderBytes + 4 * channels * kFrames);
        bw::AudioBlock<float>::encode_into(views, kFrames, audio);
        ASSERT_TRUE(plane.publish(kAudioOut, sequence, audio));
        std::vector<std::uint8_t> bytes(kStatusBytes);
        auto length = bw::StatusEventBatch::encode_into({}, status, {}, bytes, 2).value();
        // Only the encoded prefix is published, since the buffer has room for events that this
        // answer does not carry.
        ASSERT_TRUE(plane.publish(kStatus, sequence, std::span(bytes).first(length)));
    }
};

// The position is the running total after the lap, not the step: a second normal lap of 64 frames
// would report 128.
bw::StatusBlock advanced_to(std::uint64_t position) {
    bw::StatusBlock status;
    status.stream_position = position;
    return status;
}

// Builds a connected pair and keeps the worker's end. Member order matters: worker binds to
// planes.worker, so planes must be initialised first. The host's end moves into the engine, so
// tests reach it through engine->plane().
struct Session {
    kavlo_isolation_test::LivePlanes planes = kavlo_isolation_test::make_live_planes(inputs());
    Worker worker{*planes.worker};
    std::optional<RemoteBlockEngine> engine;
    std::optional<rt::RealtimeHandle> handle;

    explicit Session(RemoteConfig config = RemoteConfig::for_block(kFrames, 48000.0)) {
        RemoteEngineSetup setup;
        setup.capacities = capacities();
        setup.config = config;
        setup.output_channels = {kChannels};
        setup.output_active = {true};
        setup.input_channels = {kChannels};
        setup.input_active = {true};
        setup.event_output_channels = {16};
        setup.event_input_buses = 1;
        setup.frames = kFrames;
        auto made = RemoteBlockEngine::new_typed_with_input_mode_events_and_active_buses(std::move(planes.host), setup);
        EXPECT_TRUE(made);
        engine.emplace(std::move(made->first));
        handle.emplace(std::move(made->second));
    }
    std::optional<FaultBody> plane_fault() { return engine->plane().latch().latched(); }
};

// Only the engine's two calls are measured. With counts of 100 before, 100 after publishing, 107
// after answering and 107 at the end, the sum is 107 - 107 + 100 - 100 = 0, so the seven
// allocations made by the worker's side do not count.
TEST(RemoteBlockEngine, ALapCarriesCommandsOutAndAudioBackWithoutAllocating) {
    Session s;
    ASSERT_TRUE(s.handle->send(rt::command::Tempo{0, 132.0}));
    const auto before = kavlo::testing::allocations_on_this_thread();
    ASSERT_EQ(s.engine->publish_lap().kind, LapStatus::Kind::Done);
    const auto published = kavlo::testing::allocations_on_this_thread();
    auto batch = s.worker.take(1);
    EXPECT_EQ(batch.command_count, 1u);
    EXPECT_EQ(std::get<rt::command::Tempo>(s.worker.commands[0]).bpm, 132.0);
    EXPECT_EQ(batch.frames, 0u);  // a full lap leaves the frame count to the worker
    s.worker.answer(1, advanced_to(kFrames), 0.25F);
    const auto answered = kavlo::testing::allocations_on_this_thread();
    EXPECT_EQ(s.engine->collect_lap(std::chrono::seconds(5)), std::nullopt);
    EXPECT_EQ(kavlo::testing::allocations_on_this_thread() - answered + published - before, 0u);

    EXPECT_EQ(s.engine->decoded_output(1)[kFrames - 1], 0.25F);
    EXPECT_EQ(s.handle->stream_position(), kFrames);
    EXPECT_EQ(s.engine->shared()->chunks_processed.load(), 1u);
    EXPECT_EQ(s.engine->next_sequence(), 2u);
    EXPECT_FALSE(s.engine->in_flight());
}

TEST(RemoteBlockEngine, ALateAnswerPlaysSilenceAndIsCollectedByTheNextCallback) {
    Session s;
    ASSERT_EQ(s.engine->publish_lap().kind, LapStatus::Kind::Done);
    // A zero budget forces a miss. One miss is no fault: the callback gets silence and the lap
    // stays in flight.
    EXPECT_EQ(s.engine->collect_lap(std::chrono::nanoseconds(0)), std::nullopt);
    EXPECT_EQ(s.engine->decoded_output(0)[0], 0.0F);
    EXPECT_EQ(s.engine->counters().missed_collections, 1u);
    EXPECT_EQ(s.engine->publish_lap().kind, LapStatus::Kind::InFlight);  // never a second lap in flight

    s.worker.take(1);
    s.worker.answer(1, advanced_to(kFrames), 0.5F);
    EXPECT_EQ(s.engine->collect_lap(std::chrono::seconds(5)), std::nullopt);
    EXPECT_EQ(s.engine->decoded_output(0)[0], 0.5F);
    EXPECT_EQ(s.handle->stream_position(), kFrames);  // one lap, however many callbacks it took
    EXPECT_EQ(s.engine->counters().laps_published, 1u);
}

// Misses count per collect call, not per lap: one unanswered lap is collected 250 times. The first
// 249 pass as silence and the 250th reaches the limit set by for_block.
TEST(RemoteBlockEngine, TheMissLimitOfConsecutiveMissesEndsTheEngineAsADeviceError) {
    Session s;
    ASSERT_EQ(s.engine->publish_lap().kind, LapStatus::Kind::Done);
    for (std::uint32_t miss = 1; miss < 250; ++miss) {
        ASSERT_EQ(s.engine->collect_lap(std::chrono::nanoseconds(0)), std::nullopt) << miss;
    }
    EXPECT_FALSE(s.engine->terminal());
    EXPECT_EQ(s.engine->collect_lap(std::chrono::nanoseconds(0)), (RealtimeFault{Kind::DeviceError, 0}));
    EXPECT_EQ(s.engine->terminal(), TerminalCause::MissedLaps);
    EXPECT_EQ(s.handle->fault(), (RealtimeFault{Kind::DeviceError, 0}));
    // A terminal engine starts no further lap and repeats the fault that ended it.
    EXPECT_EQ(s.engine->publish_lap(), LapStatus::faulted({Kind::DeviceError, 0}));
}

// Both answers fit their slots, so it is the engine that must refuse them. The first claims
// position 128 where one lap from zero gives 64, and the second sends three channels where the
// setup has two.
TEST(RemoteBlockEngine, AnAnswerThatBreaksTheProtocolLatchesAPlaneFault) {
    struct Case {
        const char* name;
        bw::StatusBlock status;
        std::uint32_t channels;
        std::uint64_t detail;
    };
    const Case cases[] = {
        {"position a lap ahead", advanced_to(2 * kFrames), kChannels, plane_detail::kOutOfRange},
        {"one channel too many", advanced_to(kFrames), kChannels + 1, plane_detail::kChannelCountMismatch},
    };
    for (const Case& c : cases) {
        Session s;
        ASSERT_EQ(s.engine->publish_lap().kind, LapStatus::Kind::Done);
        s.worker.take(1);
        s.worker.answer(1, c.status, 0.25F, c.channels);
        EXPECT_EQ(s.engine->collect_lap(std::chrono::seconds(5)), (RealtimeFault{Kind::InvariantViolation, 0}))
            << c.name;
        EXPECT_EQ(s.engine->terminal(), TerminalCause::PlaneFault) << c.name;
        // The caller sees the same InvariantViolation in both cases; the third value of the
        // latched fault tells them apart.
        EXPECT_EQ(s.plane_fault(), (FaultBody{2, 4, c.detail, 0})) << c.name;
        // The refused answer held 0.25 samples, and none of them may reach the output.
        EXPECT_EQ(s.engine->decoded_output(0)[0], 0.0F) << c.name;
    }
}

// A fault word keeps the kind in its upper 32 bits and the code in the lower 32. So (4 << 32) | 9
// is a DeviceError whose code 9 is dropped, and kind 9 is unknown.
TEST(RemoteBlockEngine, AWorkerFaultIsReportedAsSentAndAnUnknownKindAsAnInvariantViolation) {
    struct Case {
        std::uint64_t word;
        RealtimeFault reported;
    };
    const Case cases[] = {
        {RealtimeFault{Kind::ProcessFailed, 7}.encode(), {Kind::ProcessFailed, 7}},
        {(std::uint64_t{4} << 32) | 9, {Kind::DeviceError, 0}},  // kinds 2 to 5 carry no code
        {std::uint64_t{9} << 32, {Kind::InvariantViolation, 0}},
    };
    for (const Case& c : cases) {
        Session s;
        ASSERT_EQ(s.engine->publish_lap().kind, LapStatus::Kind::Done);
        s.worker.take(1);
        bw::StatusBlock status;
        status.flags = bw::status_flags::kFaulted;
        status.fault = c.word;
        s.worker.answer(1, status);
        EXPECT_EQ(s.engine->collect_lap(std::chrono::seconds(5)), c.reported);
        EXPECT_EQ(s.engine->terminal(), TerminalCause::WorkerFault);
        EXPECT_EQ(s.handle->fault(), c.reported);
        // A worker that reports its own fault has kept to the protocol, so the plane's latch stays
        // empty.
        EXPECT_FALSE(s.plane_fault());
    }
}

TEST(RemoteBlockEngine, AStateSynchronisationMarkerEndsTheDrainAndTheRestGoesIntoTheNextLap) {
    Session s;
    ASSERT_TRUE(s.handle->send(rt::command::Tempo{0, 100.0}));
    // The marker is pushed straight into the lane because its flag belongs to the queued entry,
    // not to the command.
    ASSERT_TRUE(
        s.handle->lanes()->commands.try_push(rt::SequencedCommand{rt::command::AllNotesOff{0}, 0, false, true}));
    ASSERT_TRUE(s.handle->send(rt::command::Tempo{0, 101.0}));

    ASSERT_EQ(s.engine->publish_lap().kind, LapStatus::Kind::Done);
    auto first = s.worker.take(1);
    // The marker travels as a lap flag and is not counted as a command. It ends the drain, so the
    // second tempo change waits for lap 2, whose flags are clear again.
    EXPECT_EQ(first.command_count, 1u);
    EXPECT_EQ(first.flags, bw::lap_flags::kStateSync);
    s.worker.answer(1, advanced_to(kFrames));
    ASSERT_EQ(s.engine->collect_lap(std::chrono::seconds(5)), std::nullopt);

    ASSERT_EQ(s.engine->publish_lap().kind, LapStatus::Kind::Done);
    auto second = s.worker.take(2);
    EXPECT_EQ(second.command_count, 1u);
    EXPECT_EQ(second.flags, 0u);
    EXPECT_EQ(std::get<rt::command::Tempo>(s.worker.commands[0]).bpm, 101.0);
}

// Lap 1 is answered but not collected, so end_processing must collect it before it can publish the
// stop lap as sequence 2.
TEST(RemoteBlockEngine, TheStopSequenceCollectsTheLapInFlightThenAStopLapAtTheSamePosition) {
    Session s;
    ASSERT_EQ(s.engine->publish_lap().kind, LapStatus::Kind::Done);
    s.worker.take(1);
    s.worker.answer(1, advanced_to(kFrames));
    // end_processing blocks until the stop lap is answered, so the answer has to come from another
    // thread. The main thread must leave the worker alone until the join.
    std::thread answering([&] {
        auto stop = s.worker.take_when_ready(2);
        EXPECT_EQ(stop.flags & bw::lap_flags::kStop, bw::lap_flags::kStop);
        // A stop lap processes no audio, so the position stays at 64 instead of moving on to 128.
        bw::StatusBlock stopped = advanced_to(kFrames);
        stopped.flags = bw::status_flags::kStopped;
        s.worker.answer(2, stopped);
    });
    EXPECT_EQ(s.engine->end_processing(), std::nullopt);
    answering.join();
    EXPECT_EQ(s.handle->stream_position(), kFrames);
    EXPECT_FALSE(s.engine->terminal());
}

// One expired stop budget is enough here; the miss limit plays no part. The caller sees the same
// DeviceError as after too many misses, and only the terminal cause tells the two apart.
TEST(RemoteBlockEngine, AStopLapThatIsNeverAnsweredFailsTheStopSequence) {
    RemoteConfig config = RemoteConfig::for_block(kFrames, 48000.0);
    config.stop_budget = std::chrono::milliseconds(1);
    Session s(config);
    EXPECT_EQ(s.engine->end_processing(), (RealtimeFault{Kind::DeviceError, 0}));
    EXPECT_EQ(s.engine->terminal(), TerminalCause::StopSequenceFailed);
}

// A block of 256 frames at 48 kHz lasts 5.333 ms, and half of that is cut down to 2,666,666 ns. A
// zero rate gives no waiting time at all, and a tiny rate, whose half block exceeds what
// nanoseconds can hold, is capped at the maximum.
TEST(RemoteConfig, HalfABlockBoundsEachCallbacksWait) {
    const RemoteConfig config = RemoteConfig::for_block(256, 48000.0);
    EXPECT_EQ(config.lap_budget, std::chrono::nanoseconds(2'666'666));
    EXPECT_EQ(config.stop_budget, std::chrono::milliseconds(500));
    EXPECT_EQ(config.miss_limit, 250u);
    EXPECT_EQ(RemoteConfig::for_block(256, 0.0).lap_budget, std::chrono::nanoseconds(0));
    EXPECT_EQ(RemoteConfig::for_block(256, 1e-300).lap_budget, std::chrono::nanoseconds::max());
}

TEST(RemoteBlockEngine, SizesThatDoNotFitTheWireAreRefusedBeforeAnythingIsShared) {
    auto planes = kavlo_isolation_test::make_live_planes(inputs());
    RemoteEngineSetup setup;
    setup.capacities = capacities();
    // This is 134,217,728 commands per chunk. Construction must return an Overflow error for it
    // rather than an engine.
    setup.capacities.max_commands_per_chunk = std::uint64_t{1} << 27;
    setup.output_channels = {kChannels};
    setup.frames = kFrames;
    auto made = RemoteBlockEngine::new_typed_with_input_mode_events_and_active_buses(std::move(planes.host), setup);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, bw::BlockWireError::Kind::Overflow);
}

}  // namespace
}  // namespace kavlo_isolation::remote
