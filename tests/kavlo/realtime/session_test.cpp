// Device callbacks rendered from a realtime token: buffer checks, chunking, the render gate and the quiesce
// handshake, the way back to the stream, and the two sides at work on two threads.
#include "kavlo/realtime/session.h"

#include <gtest/gtest.h>

#include <thread>

#include "kavlo/lent.h"
#include "kavlo/vst3/stream.h"
#include "kit/catalog.h"

namespace kavlo::realtime {
namespace {

using kavlo::testing::changed;
using kavlo::testing::component_id;
using kavlo::testing::Kind;
using kavlo::testing::prepared_of;
using kavlo::testing::Script;
using kavlo::testing::scripted_factory;
using kavlo::testing::small_capacities;
using test_plugins::Description;
namespace vst = sys::vst;

/// Planar buffers of one callback.
struct Planar {
    std::vector<std::vector<float>> samples;
    std::vector<std::span<float>> spans;

    // The fill of 9.0 marks samples nobody wrote, so silent() proves that zeros were stored and
    // not merely that nothing happened.
    Planar(std::size_t channels, std::size_t frames, float fill = 9.0F)
        : samples(channels, std::vector<float>(frames, fill)) {
        spans.assign(samples.begin(), samples.end());
    }
    [[nodiscard]] std::span<const std::span<float>> buffers() const { return spans; }
    // Starting at a given frame lets a test check the tail of a callback whose first chunks were
    // rendered.
    [[nodiscard]] bool silent(std::size_t channel, std::size_t from = 0) const {
        return std::all_of(samples[channel].begin() + static_cast<std::ptrdiff_t>(from), samples[channel].end(),
                           [](float v) { return v == 0.0F; });
    }
};

// The handle from start_realtime is dropped here, so tests that send commands or request a quiesce
// start their session by hand. The prepared processor stays with the caller, who needs it to take
// the token back.
RealtimeSession session_over(prepared::Prepared<float>& p, RealtimeCapacities caps = small_capacities()) {
    auto started = p.start_realtime(caps);
    EXPECT_TRUE(started);
    auto session = RealtimeSession::create(RealtimeProcessorToken{TokenInner(std::move(started->token))});
    EXPECT_TRUE(session);
    return std::move(*session);
}

// The reference leads into the session's own source, so it has to be read before into_stopped
// consumes the session.
const SharedRealtimeState& shared_of(RealtimeSession& session) {
    return *session.core().source().shared();
}

TEST(RealtimeSession, ALongCallbackIsCutIntoBlocksOfTheLargestSize) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Clip), script, prepared::ProcessMode::Realtime, 256);
    auto session = session_over(p);
    Planar out(2, 1000);
    // With a largest block of 256, 1000 frames become three full blocks and a rest of 232, and the
    // return value counts all of them.
    EXPECT_EQ(session.process(out.buffers()), 1000u);
    std::vector<vst::int32> frames;
    for (const auto& seen : script.seen) {
        frames.push_back(seen.frames);
    }
    EXPECT_EQ(frames, (std::vector<vst::int32>{256, 256, 256, 232}));
    EXPECT_EQ(script.log.matching("component.setProcessing").size(), 3u);  // preparation, lending, first callback
    EXPECT_EQ(session.process(out.buffers()), 1000u);
    // Processing is switched on by the first callback only; a second one finds it on and makes no
    // further call to the plug-in.
    EXPECT_EQ(script.log.matching("component.setProcessing").size(), 3u);
    // Stopping consumes the session and yields the token inside a variant. Its float alternative
    // is what this processor accepts back.
    ASSERT_TRUE(p.finish_realtime(std::get<RealtimeToken<float>>(std::move(session).into_stopped().inner)));
}

TEST(RealtimeSession, BuffersThatDoNotMatchTheOutputsLatchAConversionFailure) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Clip), script);
    auto session = session_over(p);
    // The plug-in has two output channels and gets a buffer for one, which is a mismatch of
    // layout, not of length.
    Planar one(1, 64);
    EXPECT_EQ(session.process(one.buffers()), 0u);
    EXPECT_TRUE(one.silent(0));
    EXPECT_EQ(shared_of(session).latched_fault(), (RealtimeFault{RealtimeFault::Kind::ConversionFailed, 0}));
    Planar two(2, 64);
    // These buffers would fit, but the fault is latched: the callback is silenced before the
    // plug-in is reached, so the script has seen no process call at all.
    EXPECT_EQ(session.process(two.buffers()), 0u);
    EXPECT_TRUE(two.silent(0) && two.silent(1));
    EXPECT_TRUE(script.seen.empty());
    auto stopped = std::move(session).into_stopped();
    // Refused callbacks count as entered as well as silent, so both counters stand at 2.
    EXPECT_EQ(stopped.callbacks_entered, 2u);
    EXPECT_EQ(stopped.silent_callbacks, 2u);
}

TEST(RealtimeSession, AnInputOfTheWrongLengthIsRefusedWithoutAFault) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Clip), script);
    auto session = session_over(p);
    // One frame short of the 64-frame output.
    std::vector<float> short_channel(63, 0.5F);
    std::vector<std::span<const float>> channels{short_channel, short_channel};
    const audio_input::BusInput<float> input[] = {{0, channels}};
    Planar out(2, 64);
    auto refused = session.process_with_input(input, out.buffers());
    // A wrong input is the caller's mistake and comes back as an error value. The output is still
    // silenced, but with no fault latched the session stays usable, as the second call shows.
    EXPECT_EQ(refused.error().kind, audio_input::AudioInputError::Kind::FrameCount);
    EXPECT_TRUE(out.silent(0));
    EXPECT_FALSE(shared_of(session).latched_fault());

    std::vector<float> full(64, 0.5F);
    std::vector<std::span<const float>> good{full, full};
    const audio_input::BusInput<float> fine[] = {{0, good}};
    EXPECT_EQ(session.process_with_input(fine, out.buffers()).value(), 64u);
    EXPECT_EQ(out.samples[0][10], 0.5F);  // the clip passes what stays under its ceiling
}

TEST(RealtimeSession, AFailingChunkKeepsTheChunksBeforeIt) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Clip), script, prepared::ProcessMode::Realtime, 64);
    auto session = session_over(p);
    // The count starts at zero, so 1 lets the first 64-frame chunk through and fails the second.
    script.fail_process_at = 1;
    std::vector<float> full(128, 0.25F);
    std::vector<std::span<const float>> channels{full, full};
    const audio_input::BusInput<float> input[] = {{0, channels}};
    Planar out(2, 128);
    // The call reports the 64 good frames instead of an error. The failure itself is found in the
    // latched fault, together with the plug-in's result code.
    EXPECT_EQ(session.process_with_input(input, out.buffers()).value(), 64u);
    EXPECT_EQ(out.samples[0][63], 0.25F);
    // Frames 64 to 127 belong to the failed chunk and are zeroed, so neither the old fill nor
    // half-written output is heard.
    EXPECT_TRUE(out.silent(0, 64));
    EXPECT_EQ(shared_of(session).latched_fault(),
              (RealtimeFault{RealtimeFault::Kind::ProcessFailed, vst::kInternalError}));
}

TEST(RealtimeSession, AQuiesceRequestSwitchesProcessingOffOnTheNextCallback) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Clip), script);
    auto started = p.start_realtime(small_capacities());
    RealtimeHandle handle = started->handle;
    auto session = RealtimeSession::create(RealtimeProcessorToken{TokenInner(std::move(started->token))}).value();
    Planar out(2, 64);
    EXPECT_EQ(session.process(out.buffers()), 64u);
    handle.request_quiesce();
    // The request only raises a flag. The plug-in is switched off on the thread that renders, so
    // nothing is acknowledged until that thread enters its next callback.
    EXPECT_FALSE(session.quiesce_acked());
    EXPECT_EQ(session.process(out.buffers()), 0u);
    EXPECT_TRUE(session.quiesce_acked());
    EXPECT_FALSE(session.core().source().processing());
    // Three calls came from preparation, lending and the first callback; the fourth is the
    // switch-off made by the quiesce.
    EXPECT_EQ(script.log.matching("component.setProcessing").size(), 4u);
    // After the acknowledgement callbacks still come back with 0 frames, and the plug-in has seen
    // just the one process call from before.
    EXPECT_EQ(session.process(out.buffers()), 0u);
    EXPECT_EQ(script.seen.size(), 1u);
    ASSERT_TRUE(p.finish_realtime(std::get<RealtimeToken<float>>(std::move(session).into_stopped().inner)));
    EXPECT_EQ(script.log.matching("component.setProcessing").size(), 4u);  // already off
}

TEST(RealtimeSession, AnInactiveOutputBusYieldsZerosInExactlyItsChannels) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Multi), script);
    // Eighteen stereo buses give 36 flat channels, where bus n takes channels 2n and 2n + 1.
    std::vector<std::uint64_t> outputs(18, 2);
    // The token is assembled by hand, past start_realtime, so the test can choose which buses are
    // active. The list covers only buses 0 and 1; bus 2 still sounds below, so a bus beyond the
    // end of the list counts as active.
    auto [token, handle] = RealtimeToken<float>::assemble(TokenAssembly{p.owner().plugin.processor,
                                                                        nullptr,
                                                                        {},
                                                                        {},
                                                                        outputs,
                                                                        {true, false},
                                                                        48000,
                                                                        routing::AudioBusTopology::create({}).value(),
                                                                        1,
                                                                        {},
                                                                        64,
                                                                        7,
                                                                        small_capacities()});
    // MIDI channel 0 sounds on bus 1, which is inactive, and MIDI channel 1 on bus 2. Both also
    // feed the mix on bus 0.
    for (std::uint8_t channel : {0, 1}) {
        ASSERT_TRUE(handle.send(command::Event{0, event::NoteOn{channel, 60, 127, -1}, 0}));
    }
    auto session = RealtimeSession::create(RealtimeProcessorToken{TokenInner(std::move(token))}).value();
    Planar out(36, 64);
    ASSERT_EQ(session.process(out.buffers()), 64u);
    EXPECT_FALSE(out.silent(0));  // the mix
    // Channel 0's note is playing, so these zeros come from the inactive bus and not from a lack
    // of sound. Without them the buffer would keep its fill of 9.0.
    EXPECT_TRUE(out.silent(2) && out.silent(3));
    EXPECT_FALSE(out.silent(4));  // MIDI channel 1
}

TEST(RealtimeSession, EachChannelOfTheMultiTimbralSynthSoundsInAVoiceOfItsOwn) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Multi), script);
    // The same assembly with all eighteen buses active, so each voice can be heard on its own bus.
    auto [token, handle] = RealtimeToken<float>::assemble(TokenAssembly{p.owner().plugin.processor,
                                                                        nullptr,
                                                                        {},
                                                                        {},
                                                                        std::vector<std::uint64_t>(18, 2),
                                                                        std::vector<bool>(18, true),
                                                                        48000,
                                                                        routing::AudioBusTopology::create({}).value(),
                                                                        1,
                                                                        {},
                                                                        64,
                                                                        7,
                                                                        small_capacities()});
    for (std::uint8_t channel : {0, 1}) {
        // Both channels get the same note and velocity, so any difference between their outputs
        // comes from the voice and not from the pitch or the level.
        ASSERT_TRUE(handle.send(command::Event{0, event::NoteOn{channel, 69, 127, -1}, 0}));
    }
    auto session = RealtimeSession::create(RealtimeProcessorToken{TokenInner(std::move(token))}).value();
    Planar out(36, 64);
    ASSERT_EQ(session.process(out.buffers()), 64u);
    const auto& sine = out.samples[2];    // MIDI channel 0
    const auto& square = out.samples[4];  // MIDI channel 1, the same pitch
    ASSERT_FALSE(out.silent(2) || out.silent(4));
    EXPECT_NE(sine, square);
    EXPECT_EQ(sine[0], 0.0F) << "a sine starts at zero";
    // A square wave only changes sign, so each sample has the magnitude of the first one.
    EXPECT_TRUE(std::all_of(square.begin(), square.end(), [&](float v) { return std::abs(v) == std::abs(square[0]); }))
        << "a square wave holds one level";
}

TEST(RealtimeSession, ATokenOfTheOtherWidthComesBackWithTheReason) {
    Script script;
    auto p = prepared_of<double>(test_plugins::describe(Kind::Clip), script);
    auto started = p.start_realtime(small_capacities());
    // The token is for double samples while this session renders float. Creating the session
    // consumes the token, so a refusal has to carry it back, or the processor could never be
    // returned.
    auto refused = RealtimeSession::create(RealtimeProcessorToken{TokenInner(std::move(started->token))});
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error().error),
              "the token was prepared for 64-bit float processing; use RealtimeSession64::new_f64 for 64-bit planar "
              "output");
    // The token from the refusal is still whole: moved into the session of the right width, it
    // renders.
    auto session = RealtimeSession64::new_f64(std::move(refused.error().token));
    ASSERT_TRUE(session);
    std::vector<std::vector<double>> samples(2, std::vector<double>(32));
    std::vector<std::span<double>> spans(samples.begin(), samples.end());
    EXPECT_EQ(session->process(spans), 32u);
}

TEST(StreamRealtime, AStreamLendsItsProcessorAndTakesItBack) {
    Script script;
    stream::StreamConfig config;
    config.max_block_frames = 128;
    auto opened = stream::PluginStream::open(scripted_factory(Kind::Clip, script), component_id(Kind::Clip), config);
    ASSERT_TRUE(opened);
    // Lending consumes the stream. What remains is split into the token for the audio side, the
    // handle for commands and the control that later rebuilds the stream.
    auto started = std::move(*opened).start_realtime(small_capacities());
    ASSERT_TRUE(started);
    auto session = RealtimeSession::create(std::move(started->token)).value();
    Planar out(2, 300);
    // With blocks of at most 128 frames this callback runs as 128, 128 and 44.
    EXPECT_EQ(session.process(out.buffers()), 300u);
    started->handle.request_quiesce();
    EXPECT_EQ(session.process(out.buffers()), 0u);
    ASSERT_TRUE(session.quiesce_acked());
    auto stopped = std::move(session).into_stopped();
    // The quiesced callback rendered nothing, so the position stays at the 300 frames of the first
    // one.
    EXPECT_EQ(stopped.stream_position, 300u);

    auto back = std::move(started->control).finish_realtime(std::move(stopped));
    ASSERT_TRUE(back);
    // The quiesce had switched processing off. Taking the processor back switches it on again, so
    // the stream can go on rendering blocks at once.
    EXPECT_TRUE(back->preparation().owner().plugin.processing);
    EXPECT_TRUE(back->process_block(64, {}, {}));
    EXPECT_TRUE(std::move(*back).finish());
}

TEST(StreamRealtime, OnlyARealtimeStreamLendsAndOnlyItsOwnProcessorReturns) {
    Script offline_script;
    stream::StreamConfig offline;
    offline.process_mode = prepared::ProcessMode::Offline;
    auto opened =
        stream::PluginStream::open(scripted_factory(Kind::Clip, offline_script), component_id(Kind::Clip), offline);
    auto refused = std::move(*opened).start_realtime(small_capacities());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error.reason, "the stream was not opened with ProcessMode::Realtime");
    // The refusal hands the stream back unharmed, so the caller can still finish it properly.
    EXPECT_TRUE(std::move(refused.error().stream).finish());

    Script script;
    Script other_script;
    auto ours = stream::PluginStream::open(scripted_factory(Kind::Clip, script), component_id(Kind::Clip), {});
    auto wide = stream::PluginStream64::open(scripted_factory(Kind::Clip, other_script), component_id(Kind::Clip), {});
    auto lent = std::move(*ours).start_realtime(small_capacities());
    auto wide_lent = std::move(*wide).start_realtime(small_capacities());
    // The processor offered here comes from the other, 64-bit stream. The control is consumed by
    // the attempt, so the error carries both the stopped processor and the stream.
    auto foreign =
        std::move(lent->control).finish_realtime(StoppedRealtimeProcessor::from(std::move(wide_lent->token)));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().kind, stream::FinishRealtimeError<float>::Kind::ForeignProcessor);
    EXPECT_EQ(message(foreign.error()), "the stopped processor does not belong to this stream");
    // The processor recovered from the error is accepted by the control it really belongs to.
    auto wide_back = std::move(wide_lent->control).finish_realtime(std::move(*foreign.error().stopped));
    ASSERT_TRUE(wide_back);

    // A new control is built around the stream from the error, which makes a second attempt
    // possible; our own token was not touched by the first.
    stream::RealtimeControl<float> control(std::move(foreign.error().stream));
    // From here the plug-in refuses setProcessing, so the right processor is accepted but cannot
    // be set running again. The message quotes the plug-in's result code.
    script.results["component.setProcessing"] = vst::kResultFalse;
    auto restore = std::move(control).finish_realtime(StoppedRealtimeProcessor::from(std::move(lent->token)));
    ASSERT_FALSE(restore);
    EXPECT_EQ(message(restore.error()), "restoring control-thread processing failed with result 1");
}

TEST(RealtimeSession, CommandsReceiptsAndTheQuiesceCrossBetweenThreads) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Clip), script, prepared::ProcessMode::Realtime, 64);
    auto caps = small_capacities();
    // Eight pending entries are few against 2000 sends, so drops inside the scheduler can occur as
    // well as refusals at the lane.
    caps.pending_capacity = 8;
    auto started = p.start_realtime(caps);
    RealtimeHandle handle = started->handle;
    auto session = RealtimeSession::create(RealtimeProcessorToken{TokenInner(std::move(started->token))}).value();

    std::atomic<bool> done{false};
    // Until the join the session belongs to this thread alone; the main thread works only through
    // the handle and the shared state.
    std::thread audio([&] {
        Planar out(2, 100);
        // The loop ends through the callback that carries out the quiesce, so the main thread must
        // request one before it joins, or the join would wait forever.
        while (!session.quiesce_acked()) {
            (void)session.process(out.buffers());
        }
        done = true;
    });
    std::uint64_t refused = 0;
    std::uint64_t last_due = 0;
    for (int i = 0; i < 2000; ++i) {
        // Commands fall due between 0 and 300 frames ahead of the position read, so some are for
        // the running callback and others have to wait in the pending store.
        last_due = handle.stream_position() + static_cast<std::uint64_t>(i % 7) * 50;
        // The audio thread may not drain the lane fast enough. Refusals are expected and counted,
        // because the stopped processor's total must account for them.
        if (!handle.send(command::Parameter{last_due, test_plugins::kGainParam, (i % 100) / 100.0})) {
            ++refused;
        }
    }
    // Any parameter applied while a selection is awaited supersedes it: let them all land first.
    while (handle.stream_position() < last_due + 1000) {
        std::this_thread::yield();
    }
    std::uint64_t ticket = 0;
    for (;;) {
        std::uint64_t at = handle.stream_position();
        // A full lane refuses a selection too, so it is tried again with a fresh position, and
        // each refusal goes into the same count.
        if (auto selection = handle.send_program_selection(command::Parameter{at, test_plugins::kGainParam, 1.0})) {
            ticket = *selection;
            break;
        }
        ++refused;
        std::this_thread::yield();
    }
    const SharedRealtimeState& shared = *handle.shared();
    // The flags stay set once raised; the tickets tell which selection they speak of.
    auto settled = [&] {
        // The flag is read with acquire before its ticket, so the relaxed read of the ticket
        // cannot move ahead of it. Comparing tickets is what ends the wait for this selection and
        // not for an earlier one.
        return (shared.receipt_applied.load(std::memory_order_acquire) != 0 &&
                shared.applied_receipt.load(std::memory_order_relaxed) == ticket) ||
               (shared.receipt_failed.load(std::memory_order_acquire) != 0 &&
                shared.failed_receipt.load(std::memory_order_relaxed) == ticket);
    };
    while (!settled()) {
        std::this_thread::yield();
    }
    // The wait also ends on failure, so success is checked separately.
    EXPECT_EQ(shared.receipt_applied.load(), 1);
    EXPECT_EQ(shared.applied_receipt.load(), ticket);
    handle.request_quiesce();
    // The join orders everything the audio thread did before what follows; only then may this
    // thread consume the session.
    audio.join();
    EXPECT_TRUE(done);
    auto stopped = std::move(session).into_stopped();
    EXPECT_FALSE(stopped.fault);
    // The total joins two kinds of loss: commands refused at the handle and commands the scheduler
    // dropped when its store was full. The handle keeps the shared state alive, so it can be read
    // after the session is gone.
    EXPECT_EQ(stopped.dropped_commands, refused + shared.scheduler_drops.load());
    EXPECT_GT(stopped.chunks_processed, 0u);
    // Each rendered callback is 100 frames, cut into chunks of 64 and 36. A remainder would mean
    // that one had stopped halfway.
    EXPECT_EQ(stopped.stream_position % 100, 0u);
    ASSERT_TRUE(p.finish_realtime(std::get<RealtimeToken<float>>(std::move(stopped.inner))));
}

}  // namespace
}  // namespace kavlo::realtime
