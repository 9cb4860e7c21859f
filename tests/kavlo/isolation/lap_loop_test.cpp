/*
 * Plays the host against a worker's lap loop on one thread and checks what comes back. Most tests
 * hold the planes, the engine and the scratch in one Laps and take each lap through publish, run
 * and answer under the same lap number. The order matters: run waits for what publish has put on
 * the plane, and answer acknowledges the output so that its slots can be used again. Faults, the
 * stream position and the poll phase carry over from lap to lap, so a test that needs a clean
 * start builds a new Laps. The StateSync tests leave the planes out and check the state hand-over
 * and its reply record directly.
 */
#include "kavlo/isolation/lap_loop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <bit>
#include <filesystem>
#include <vector>

#include "base/invariant.h"
#include "kavlo/allocations.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/live_plane.h"
#include "kavlo/isolation/realtime_worker.h"
#include "kavlo/isolation/worker_plugin.h"
#include "kavlo/isolation/worker_processes.h"

namespace kavlo_isolation::laploop {
namespace {

namespace bw = blockwire;
namespace rt = kavlo::realtime;
namespace ts = tunla::session;
using layout::kAudioIn;
using layout::kAudioOut;
using layout::kCommands;
using layout::kStatus;

constexpr std::uint32_t kCeiling = 128;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kCommandCapacity = 8;
// Small on purpose of the overflow check: the five-note chord in the instrument test has to meet a
// lap with room for two events.
constexpr std::uint32_t kEventCapacity = 2;
// The fault word has 3 in its upper half and zero in its lower half. Tests compare the whole 64
// bits, so a stray low bit fails them too.
constexpr std::uint64_t kInvariantWord = std::uint64_t{3} << 32;
// The synth's one event output bus, whose echoes a first lap may carry.
constexpr std::array<std::uint64_t, 1> kEventBuses = {16};

layout::LayoutInputs inputs() {
    layout::LayoutInputs in;
    in.build = layout::BuildIdentity{1, 2, 3, 4};
    in.generation = 9;
    // Two channels of 128 four-byte samples take 1024 bytes after the header, so a block at the
    // ceiling fills its payload exactly.
    const std::uint32_t audio = bw::kAudioHeaderBytes + 4 * kChannels * kCeiling;
    // Entry i describes role i + 1: audio in, audio out, commands, status. The last two payloads
    // come to 280 and 2304 bytes. Two slots each mean that a third lap has to reuse the first
    // one's slot.
    in.regions = {layout::RegionShape{2, audio}, layout::RegionShape{2, audio},
                  layout::RegionShape{2, 24 + 32 * kCommandCapacity},
                  layout::RegionShape{2, 128 + 1088 * kEventCapacity}};
    in.sample_format = bw::kSampleFormatF32;
    in.max_frames = kCeiling;
    in.max_channels = kChannels;
    return in;
}

// The deadline is absolute and counts from this call, so every lap needs a fresh one.
ts::AbsoluteDeadline seconds_from_now(int seconds) {
    return ts::AbsoluteDeadline::after(std::chrono::seconds(seconds)).value();
}

/// What the worker published for one lap.
struct Answer {
    bw::StatusBlock status;
    std::uint32_t event_count = 0;
    std::uint32_t frames = 0;
    // One vector per channel. It stays empty when the block's first byte is not the audio kind.
    std::vector<std::vector<float>> output;
    std::uint8_t first_byte = 0;
};

/// A worker's lap loop over a live plane, with the host's side played by the test.
struct Laps {
    kavlo_isolation_test::LivePlanes planes = kavlo_isolation_test::make_live_planes(inputs());
    // Declared before the scratch because members are initialised in declaration order and the
    // scratch asks this engine for its input mode.
    rtworker::RtWorkerEngine engine;
    WorkerScratch scratch;

    // Pass 0 input channels for an engine that takes no audio from the plane. The scratch reads
    // the member `engine`, since the parameter has been moved from by then.
    explicit Laps(rtworker::RtWorkerEngine e, std::uint32_t input_channels = kChannels)
        : engine(std::move(e)),
          scratch(WorkerScratch::new_with_channel_counts_for_format(
              kChannels, input_channels, kCeiling, kCommandCapacity, kEventCapacity,
              engine.input_mode() == rtworker::RealtimeInputMode::NoPlaneInput, bw::kSampleFormatF32)) {}
    explicit Laps(rtworker::LoopbackHooks hooks = {})
        : Laps(rtworker::RtWorkerEngine(rtworker::LoopbackEngine::create({48000.0, kCeiling, 1}, kChannels, hooks))) {}

    /// Publishes the host's input of `input_frames` (none for 0) and a batch saying `batch_frames`.
    void publish(std::uint64_t lap, std::uint32_t input_frames, std::uint32_t batch_frames, std::uint8_t flags = 0,
                 std::vector<rt::RealtimeCommand> commands = {}) {
        // Nothing goes out on the audio region for 0 frames, which is how an instrument's lap
        // looks. The ASSERT macros here leave this function alone, so the calling test still goes
        // on to its next step.
        if (input_frames != 0) {
            std::vector<std::vector<float>> channels(kChannels, std::vector<float>(input_frames, 0.5F));
            std::vector<std::span<const float>> views(channels.begin(), channels.end());
            // Sized by the frames sent and not by the ceiling: 64 frames give 512 sample bytes
            // after the header.
            std::vector<std::uint8_t> block(bw::kAudioHeaderBytes + 4 * kChannels * input_frames);
            ASSERT_EQ(bw::AudioBlock<float>::encode_into(views, input_frames, block), block.size());
            ASSERT_TRUE(planes.host->publish(kAudioIn, lap, block));
        }
        std::vector<std::uint8_t> batch(bw::kCommandHeaderBytes + bw::kCommandRecordBytes * commands.size());
        bw::CommandBatch{commands, flags, 1}.encode_into(batch);
        // The frame count is written over the encoded header at byte 8. That lets a test send a
        // count that disagrees with the input or passes the ceiling, such as 129.
        std::memcpy(batch.data() + 8, &batch_frames, sizeof batch_frames);
        ASSERT_TRUE(planes.host->publish(kCommands, lap, batch));
    }

    // Runs the worker's lap on the calling thread, so publish must have finished first; otherwise
    // the call blocks until `seconds` have passed and returns an error.
    base::Result<LapOutcome, session::SessionBootstrapError> run(std::uint64_t lap, int seconds = 30) {
        return run_one_lap(*planes.worker, engine, scratch, kCeiling, kCommandCapacity, lap, seconds_from_now(seconds));
    }

    /// Reads and acknowledges what the worker published for `lap`, which began at stream frame `start`.
    Answer answer(std::uint64_t lap, std::uint64_t start = 0) {
        Answer a;
        // Serves both reads. The larger record is the status batch with at most 2304 bytes, and it
        // is decoded and copied out before the audio read overwrites the buffer.
        std::vector<std::uint8_t> bytes(8192);
        auto status = planes.host->read(kStatus, lap, bytes);
        EXPECT_TRUE(std::holds_alternative<plane::ReadReceipt>(status));
        std::vector<kavlo::emitted::EmittedEvent> events(kEventCapacity);
        const auto receipt = std::get<plane::ReadReceipt>(status);
        // Decoding gets just the received length, because the buffer is longer than the record.
        // The start frame must be where this lap began: 0 for a first lap, 128 for a second one
        // after a full ceiling.
        const auto decoded = bw::StatusEventBatch::decode(std::span(bytes).first(receipt.length), kEventCapacity,
                                                          bw::EmittedLap{start, kCeiling, kEventBuses}, events)
                                 .value();
        a.status = decoded.status;
        a.event_count = decoded.event_count;
        EXPECT_TRUE(planes.host->acknowledge(receipt));
        auto audio = planes.host->read(kAudioOut, lap, bytes);
        const auto audio_receipt = std::get<plane::ReadReceipt>(audio);
        // The kind and the frame count are taken from the raw bytes before any decoding, so that a
        // deliberately spoilt block can still be reported through first_byte. In that case the
        // frame count is just whatever the bytes hold.
        a.first_byte = bytes[0];
        std::memcpy(&a.frames, bytes.data() + 8, sizeof a.frames);
        if (a.first_byte == bw::kAudioBlockKind) {
            a.output.assign(kChannels, std::vector<float>(a.frames));
            std::vector<std::span<float>> views(a.output.begin(), a.output.end());
            EXPECT_TRUE(bw::AudioBlock<float>::decode(std::span(bytes).first(audio_receipt.length), a.frames, views));
        }
        EXPECT_TRUE(planes.host->acknowledge(audio_receipt));
        return a;
    }
};

// An answer with no decoded channels also counts as silent, so a test that relies on this should
// check the frame count or the kind as well.
bool silent(const Answer& a) {
    for (const auto& channel : a.output) {
        for (float x : channel) {
            if (x != 0.0F) {
                return false;
            }
        }
    }
    return true;
}

TEST(LapLoop, ALapEchoesItsInputAcknowledgesWhatItReadAndAllocatesNothing) {
    Laps laps;
    // Four laps over two slots per region, so the later laps work only if the earlier slots were
    // given back.
    for (std::uint64_t lap = 1; lap <= 4; ++lap) {
        laps.publish(lap, 64, 0);
        // Taken after publish, whose vectors allocate on this same thread and would otherwise be
        // counted.
        const auto before = kavlo::testing::allocations_on_this_thread();
        ASSERT_EQ(laps.run(lap).value(), LapOutcome::Continue);
        // The first lap is not held to the allocation rule; laps 2 to 4 are.
        if (lap > 1) {
            EXPECT_EQ(kavlo::testing::allocations_on_this_thread() - before, 0u) << "lap " << lap;
        }
        const Answer a = laps.answer(lap);
        EXPECT_EQ(a.frames, 64u) << "a batch without a frame count takes the input's";
        EXPECT_EQ(a.status.stream_position, 64 * lap);
        EXPECT_EQ(a.status.flags, 0);
        // The loopback engine flips the sample's bits with the lap number: 0.5F is 0x3F000000, so
        // lap 3 must return 0x3F000003. A block left over from another lap would differ, and
        // comparing bits catches a change this small.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.output[1][63]), std::bit_cast<std::uint32_t>(0.5F) ^ lap);
    }
    // Both slots were acknowledged, so the host can reuse them lap after lap without a fault.
    EXPECT_FALSE(laps.planes.worker->latch().latched());
    EXPECT_FALSE(laps.planes.host->latch().latched());
}

TEST(LapLoop, AFrameCountOutsideTheCeilingOrDisagreeingWithTheInputLatchesAnInvariantViolation) {
    struct Case {
        // The order is the reverse of publish's parameters, which take the input's frames first.
        std::uint32_t batch_frames, input_frames;
        std::uint32_t published_frames;
        bool faulted;
    };
    const Case cases[] = {
        {0, 128, 128, false},                      // the input's own count
        {96, 96, 96, false},                       // both agree
        {128, 64, kCeiling, true},                 // they disagree: silence as long as the ceiling
        {kCeiling + 1, kCeiling, kCeiling, true},  // above the ceiling
    };
    for (const Case& c : cases) {
        // A new worker for each case, since a latched fault would silence the cases after it.
        Laps laps;
        laps.publish(1, c.input_frames, c.batch_frames);
        ASSERT_EQ(laps.run(1).value(), LapOutcome::Continue) << "a broken lap does not end the loop";
        const Answer a = laps.answer(1);
        EXPECT_EQ(a.frames, c.published_frames) << c.batch_frames << " over " << c.input_frames;
        // Checked in both directions: a good lap has to be heard and a faulted one must not be.
        EXPECT_EQ(silent(a), c.faulted);
        EXPECT_EQ(a.status.flags, c.faulted ? bw::status_flags::kFaulted : 0);
        EXPECT_EQ(a.status.fault, c.faulted ? kInvariantWord : 0);
    }
}

TEST(LapLoop, ALatchedFaultSilencesEveryLaterLapAndForwardsNoCommands) {
    Laps laps;
    // The batch says 128 frames over an input of 64, which latches the fault that the next lap has
    // to inherit.
    laps.publish(1, 64, 128);
    ASSERT_TRUE(laps.run(1));
    (void)laps.answer(1);
    // A well-formed lap apart from the latched fault, so its silence can come from nothing else.
    laps.publish(2, 64, 0, 0, {rt::command::Tempo{0, 90.0}});
    ASSERT_EQ(laps.run(2).value(), LapOutcome::Continue);
    const Answer a = laps.answer(2);
    EXPECT_TRUE(silent(a));
    EXPECT_EQ(a.status.fault, kInvariantWord);
    EXPECT_EQ(a.status.stream_position, 0u) << "nothing was processed";
    // The loopback engine leaves forwarded commands in this queue, as the stop test shows by
    // popping one after its lap. An empty queue therefore means that the worker held the command
    // back.
    EXPECT_FALSE(laps.engine.handle().lanes()->commands.try_pop()) << "no command reached the plug-in";
}

TEST(LapLoop, TheStopLapPublishesSilenceAndStopsEvenWithTheStateSyncFlag) {
    Laps laps;
    // A state-sync lap is still a full lap: its command is forwarded and its 64 frames count
    // towards the stream position, which the stop lap below then reports unchanged.
    laps.publish(1, 64, 0, bw::lap_flags::kStateSync, {rt::command::Tempo{0, 90.0}});
    EXPECT_EQ(laps.run(1).value(), LapOutcome::StateSync);
    (void)laps.answer(1);
    EXPECT_TRUE(laps.engine.handle().lanes()->commands.try_pop()) << "the lap's command was forwarded";

    // With both flags set the stop wins, and the outcome is Stopped instead of StateSync.
    laps.publish(2, 64, 0, bw::lap_flags::kStop | bw::lap_flags::kStateSync);
    EXPECT_EQ(laps.run(2).value(), LapOutcome::Stopped);
    const Answer a = laps.answer(2);
    EXPECT_TRUE(silent(a));
    EXPECT_EQ(a.status.flags, bw::status_flags::kStopped);
    EXPECT_EQ(a.status.stream_position, 64u) << "the stop lap is not processed";
    EXPECT_EQ(laps.scratch.poll.phase, PollPhase::Stopped);
    // Polling after the stop counts as a broken precondition and throws, whereas an expired
    // deadline comes back as an error value.
    EXPECT_THROW((void)laps.run(3), base::InvariantViolation) << "a stopped worker polls no further lap";
}

TEST(LapLoop, AHostThatPublishesNothingEndsTheWaitAtTheDeadline) {
    Laps laps;
    // Lap 1 with a one-second deadline; nothing was published, so the test takes about that long.
    auto waited = laps.run(1, 1);
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().as<session::bootstrap::RealtimeDeadlineExpired>());
    EXPECT_EQ(laps.scratch.poll.phase, PollPhase::Parking);
}

TEST(LapLoop, TheSelfTestSpoilsTheOutputBlockOfItsLap) {
    rtworker::LoopbackHooks hooks;
    // Lap 1 stays intact, which shows that the hook acts on the lap it names and not from the
    // start.
    hooks.garbage_at_lap = 2;
    Laps laps(hooks);
    for (std::uint64_t lap = 1; lap <= 2; ++lap) {
        laps.publish(lap, 64, 0);
        ASSERT_TRUE(laps.run(lap));
        EXPECT_EQ(laps.answer(lap).first_byte, lap == 2 ? 0xEE : bw::kAudioBlockKind);
    }
}

// Set up by hand because Laps encodes and decodes float blocks.
TEST(LapLoop, A64BitWorkerReadsAndWritesDoubleBlocks) {
    layout::LayoutInputs in = inputs();
    const std::uint32_t audio = bw::kAudioHeaderBytes + 8 * kChannels * kCeiling;
    // Both audio payloads grow to 2048 sample bytes plus the header; the command and status
    // regions keep their shape.
    in.regions[0].payload = in.regions[1].payload = audio;
    in.sample_format = bw::kSampleFormatF64;
    auto planes = kavlo_isolation_test::make_live_planes(in);
    rtworker::RtWorkerEngine engine(rtworker::LoopbackEngine64::create({48000.0, kCeiling, 2}, kChannels, {}));
    WorkerScratch scratch = WorkerScratch::new_with_channel_counts_for_format(
        kChannels, kChannels, kCeiling, kCommandCapacity, kEventCapacity, false, bw::kSampleFormatF64);

    std::vector<std::vector<double>> channels(kChannels, std::vector<double>(kCeiling, 0.25));
    std::vector<std::span<const double>> views(channels.begin(), channels.end());
    std::vector<std::uint8_t> block(audio);
    ASSERT_EQ(bw::AudioBlock<double>::encode_into(views, kCeiling, block), block.size());
    ASSERT_TRUE(planes.host->publish(kAudioIn, 1, block));
    std::vector<std::uint8_t> batch(bw::kCommandHeaderBytes);
    bw::CommandBatch{{}, 0, 1}.encode_into(batch);
    ASSERT_TRUE(planes.host->publish(kCommands, 1, batch));
    ASSERT_EQ(run_one_lap(*planes.worker, engine, scratch, kCeiling, kCommandCapacity, 1, seconds_from_now(30)).value(),
              LapOutcome::Continue);

    std::vector<std::uint8_t> bytes(audio);
    auto read = planes.host->read(kAudioOut, 1, bytes);
    ASSERT_TRUE(std::holds_alternative<plane::ReadReceipt>(read));
    std::vector<std::vector<double>> output(kChannels, std::vector<double>(kCeiling));
    std::vector<std::span<double>> out(output.begin(), output.end());
    // The whole buffer is passed because a block at the ceiling fills it exactly.
    ASSERT_TRUE(bw::AudioBlock<double>::decode(bytes, kCeiling, out));
    // Lap 1 flips the lowest bit of the double. A detour through float anywhere on the way would
    // round that bit off, so this also proves the full width.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(output[0][kCeiling - 1]), std::bit_cast<std::uint64_t>(0.25) ^ 1);
}

#if defined(QUOVA_TEST_PLUGIN_DIR)

using Selected = kavlo_isolation_test::SelectedPlugin;

TEST(LapLoop, AnInstrumentReadsNoAudioPlaysTheCeilingAndKeepsTheEventsThatFit) {
    Selected synth("QuovaTestSynth");
    auto opened = rtworker::open_plugin_engine({48000.0, kCeiling, 1}, kChannels, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->engine.input_mode(), rtworker::RealtimeInputMode::NoPlaneInput);
    // The engine moves into the fixture, so from here on it is reached through laps.engine and no
    // longer through `opened`.
    Laps laps(std::move(opened->engine), 0);
    laps.engine.begin_processing();
    // Neither an input block nor a frame count is given, and the worker then renders the full
    // ceiling of 128 frames.
    laps.publish(1, 0, 0, 0, {rt::command::Event{5, rt::event::NoteOn{0, 60, 100, -1}, 0}});
    auto ran = laps.run(1);
    ASSERT_TRUE(ran) << session::debug_text_of(ran.error());
    ASSERT_EQ(*ran, LapOutcome::Continue);
    const Answer a = laps.answer(1);
    EXPECT_EQ(a.frames, kCeiling);
    EXPECT_EQ(a.status.stream_position, kCeiling);
    EXPECT_FALSE(silent(a)) << "the note sounds";
    EXPECT_EQ(a.event_count, 1u) << "its echo on the event output";

    std::vector<rt::RealtimeCommand> chord;
    for (std::uint8_t note = 64; note < 69; ++note) {
        // Stamped with 128, the stream frame at which the second lap starts, since the first one
        // advanced the position by the ceiling.
        chord.push_back(rt::command::Event{kCeiling, rt::event::NoteOn{0, note, 100, -1}, 0});
    }
    laps.publish(2, 0, 0, 0, chord);
    ASSERT_TRUE(laps.run(2));
    EXPECT_EQ(laps.answer(2, kCeiling).event_count, kEventCapacity) << "the first two of five echoes, the rest lost";
    laps.engine.end_processing();
}

TEST(StateSync, ThePlugInTakesItsOwnStateAndPutsItsPreviousOneBackForAnyOther) {
    Selected synth("QuovaTestSynth");
    auto opened = rtworker::open_plugin_engine({48000.0, kCeiling, 1}, kChannels, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(opened);
    // Processing has to be running beforehand, so that the fault check further down says something
    // about its resuming.
    opened->engine.begin_processing();
    std::vector<std::uint8_t> state = {'Q', 'T', 'P', 'S', 0, 0, 0, 0};  // the test plug-ins' state, no values
    EXPECT_EQ(realtimeworker::apply_synchronised_state(opened->engine, state), statesync::StateSyncStatus::Applied);
    // Two bytes are no state the plug-in knows. Rejected means that the previous state went back
    // in, unlike RollbackFailed below.
    EXPECT_EQ(realtimeworker::apply_synchronised_state(opened->engine, std::vector<std::uint8_t>{1, 2}),
              statesync::StateSyncStatus::Rejected);
    EXPECT_FALSE(opened->engine.status_values().fault) << "processing resumed both times";

    // Without a backup nothing is tried; a plug-in that refuses every state is left suspended.
    ::setenv("QUOVA_TEST_PLUGIN_REFUSE", "get_state", 1);
    // With get_state refused no backup can be taken, so the new state is never offered.
    EXPECT_EQ(realtimeworker::apply_synchronised_state(opened->engine, state), statesync::StateSyncStatus::NotApplied);
    ::setenv("QUOVA_TEST_PLUGIN_REFUSE", "set_state", 1);
    // Here the backup succeeds, but set_state refuses the new state and then the backup too.
    EXPECT_EQ(realtimeworker::apply_synchronised_state(opened->engine, state),
              statesync::StateSyncStatus::RollbackFailed);
    ::unsetenv("QUOVA_TEST_PLUGIN_REFUSE");
    EXPECT_FALSE(opened->engine.status_values().fault) << "a refused state latches no fault";
    opened->engine.end_processing();

    rtworker::RtWorkerEngine loopback(rtworker::LoopbackEngine::create({48000.0, kCeiling, 1}, kChannels, {}));
    EXPECT_EQ(realtimeworker::apply_synchronised_state(loopback, state), statesync::StateSyncStatus::Applied);
}

#endif

// Pins the bytes of the reply: a tag at the front, the status in byte 8, and reserved bytes that
// include the last one.
TEST(StateSync, TheReplyRecordIsSixteenBytesAndRefusesAnythingElse) {
    const auto reply = statesync::encode_state_sync_reply(statesync::StateSyncStatus::RollbackFailed);
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + 7), "KVOSSR2");
    EXPECT_EQ(reply[8], 3);
    EXPECT_EQ(statesync::decode_state_sync_reply(reply).value(), statesync::StateSyncStatus::RollbackFailed);
    auto spoilt = reply;
    spoilt[8] = 6;
    EXPECT_STREQ(statesync::decode_state_sync_reply(spoilt).error(), "state-sync reply status is unknown");
    // Starts again from the good reply, so that the reserved byte is the one thing wrong and the
    // status check cannot answer first.
    spoilt = reply;
    spoilt[15] = 1;
    EXPECT_STREQ(statesync::decode_state_sync_reply(spoilt).error(), "state-sync reply reserved bytes are not zero");
    EXPECT_STREQ(statesync::decode_state_sync_reply(std::span(reply).first(15)).error(),
                 "state-sync reply has the wrong length");
    // After a failed rollback the plug-in is left suspended, so processing may not go on.
    // NotApplied never touched its state and stays usable.
    EXPECT_FALSE(statesync::leaves_processing_usable(statesync::StateSyncStatus::RollbackFailed));
    EXPECT_TRUE(statesync::leaves_processing_usable(statesync::StateSyncStatus::NotApplied));
}

}  // namespace
}  // namespace kavlo_isolation::laploop
