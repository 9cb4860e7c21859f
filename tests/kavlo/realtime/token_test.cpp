// Lending a prepared processor to the audio thread and rendering it chunk by chunk, through our test plug-ins.
#include "kavlo/realtime/token.h"

#include <gtest/gtest.h>

#include "kavlo/allocations.h"
#include "kavlo/lent.h"
#include "kavlo/script.h"
#include "kit/catalog.h"

namespace kavlo::realtime {
namespace {

using kavlo::testing::changed;
using kavlo::testing::component_id;
using kavlo::testing::initialized;
using kavlo::testing::Kind;
using kavlo::testing::prepared_of;
using kavlo::testing::Script;
using kavlo::testing::scripted_factory;
using kavlo::testing::small_capacities;
using test_plugins::BusSpec;
using test_plugins::Description;
namespace vst = sys::vst;

// Compares exactly with zero, so negative zero counts as silence, while a NaN or the smallest
// leftover sample does not. A storage without output buses or channels is silent too.
bool outputs_silent(const RtStorage<float>& storage) {
    for (const auto& bus : storage.outputs) {
        for (std::size_t c = 0; c < bus.channel_count(); ++c) {
            for (float v : bus.channel(c)) {
                if (v != 0.0F) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Both refusals come back from start_realtime as errors with a kind, one for the processing mode
// and one for a capacity. The same Gain plug-in is used twice, so the plug-in itself cannot be the
// reason.
TEST(Prepared, LendingRefusesWhatTheAudioThreadCannotRun) {
    Script offline;
    auto p = prepared_of(test_plugins::describe(Kind::Gain), offline, prepared::ProcessMode::Offline);
    EXPECT_EQ(p.start_realtime(small_capacities()).error().kind, prepared::StartRealtimeError::Kind::NotRealtimeMode);

    Script script;
    auto q = prepared_of(test_plugins::describe(Kind::Gain), script);
    // One field is zeroed in capacities that are otherwise usable, so the field name in the error
    // can point at nothing else.
    auto caps = small_capacities();
    caps.event_capacity = 0;
    auto zero = q.start_realtime(caps);
    EXPECT_EQ(zero.error().kind, prepared::StartRealtimeError::Kind::ZeroCapacity);
    EXPECT_EQ(zero.error().field, "event_capacity");
    // A refused start must leave no token marked as lent. Otherwise this processor would go on
    // refusing work with no token in existence to hand back.
    EXPECT_FALSE(q.outstanding_token());
}

// One token is offered to the wrong preparation twice, first while that one has lent nothing and
// then while it waits for a token of its own. Each refusal carries the token back inside the
// error, so the processor is not lost and can still go home to a.
TEST(Prepared, ALentProcessorComesBackOnlyToItsOwnPreparation) {
    Script a_script;
    Script b_script;
    auto a = prepared_of(test_plugins::describe(Kind::Gain), a_script);
    auto b = prepared_of(test_plugins::describe(Kind::Gain), b_script);
    auto lent = a.start_realtime(small_capacities());
    ASSERT_TRUE(lent);
    EXPECT_EQ(a_script.log.matching("component.setProcessing").size(), 2u);  // on at preparation, off to lend
    // The empty argument does not matter here: the error is about the outstanding token, so that
    // check wins over whatever else the call could refuse.
    EXPECT_EQ(a.process_block({}).error().kind, prepared::ProcessBlockError::Kind::RealtimeTokenOutstanding);
    EXPECT_EQ(a.start_realtime(small_capacities()).error().kind, prepared::StartRealtimeError::Kind::TokenOutstanding);

    auto not_lent = b.finish_realtime(std::move(lent->token));
    ASSERT_FALSE(not_lent);
    EXPECT_TRUE(not_lent.error().no_token_outstanding);
    // Now b has a token outstanding as well, so the next refusal has to come from comparing tokens
    // and not from b expecting none.
    auto b_lent = b.start_realtime(small_capacities());
    ASSERT_TRUE(b_lent);
    auto foreign = b.finish_realtime(std::move(not_lent.error().token));
    ASSERT_FALSE(foreign);
    EXPECT_FALSE(foreign.error().no_token_outstanding);

    // This is a reference into the error held by foreign, which must therefore stay alive until
    // the token is moved out below. The token still starts processing after two refused returns.
    auto& token = foreign.error().token;
    ASSERT_TRUE(token.begin_processing());
    ASSERT_TRUE(a.finish_realtime(std::move(token)));
    EXPECT_FALSE(a.outstanding_token());
    // The count continues from the 2 seen after lending: begin_processing adds the third call and
    // finish_realtime the fourth.
    EXPECT_EQ(a_script.log.matching("component.setProcessing").size(), 4u);  // on for the audio side, then off
    EXPECT_FALSE(lent->handle.is_connected());
    ASSERT_TRUE(b.finish_realtime(std::move(b_lent->token)));
}

// The first chunk fits, the second is one frame too long, and the third has a good size again but
// meets the stored fault. Position, chunk counter and plug-in calls must all stay where the first
// chunk left them.
TEST(Token, AChunkBeyondTheLargestBlockLatchesAnInvariantViolationForGood) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Gain), script);
    // The result is a temporary, so its value is moved into the object behind the structured
    // binding. Token and handle then live until the test ends, and the token can be moved out by
    // name later.
    auto [token, handle] = std::move(p.start_realtime(small_capacities()).value());
    ASSERT_TRUE(token.begin_processing());
    // Exactly 64 frames is still allowed, so the limit is inclusive and 65 is the smallest size
    // that breaks it.
    EXPECT_TRUE(token.process_chunk_inner(64, NoChunkInput<float>{}));
    EXPECT_EQ(handle.stream_position(), 64u);
    using K = RealtimeFault::Kind;
    EXPECT_EQ(token.process_chunk_inner(65, NoChunkInput<float>{}).error().kind, K::InvariantViolation);
    EXPECT_EQ(token.process_chunk_inner(64, NoChunkInput<float>{}).error().kind, K::InvariantViolation);
    // Neither refused chunk reached the plug-in: the script records a process call before it
    // answers, so even a failing call would have shown up here.
    EXPECT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(handle.stream_position(), 64u);
    EXPECT_TRUE(outputs_silent(token.storage()));
    EXPECT_EQ(handle.shared()->chunks_processed.load(), 1u);
    // A latched fault does not stop the token from being returned to its preparation.
    ASSERT_TRUE(p.finish_realtime(std::move(token)));
}

TEST(Token, AfterTheQuiesceAcknowledgementChunksAreSilentAndTimeStands) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Gain), script);
    auto [token, handle] = std::move(p.start_realtime(small_capacities()).value());
    // The shared state is written directly, so the test starts from the acknowledged state without
    // running the exchange that normally leads to it.
    handle.shared()->quiesce.store(2);
    // A quiesced chunk is a success, not a fault. The 32 frames are not added to the position, and
    // the plug-in is not called.
    EXPECT_TRUE(token.process_chunk_inner(32, NoChunkInput<float>{}));
    EXPECT_EQ(token.position(), 0u);
    EXPECT_TRUE(script.seen.empty());
    ASSERT_TRUE(p.finish_realtime(std::move(token)));
}

TEST(Token, ProcessingSwitchesAcceptNotImplementedAndLatchOtherRefusals) {
    Script accepting;
    // One answer is used up per call: the first by switching on at preparation, the second by
    // switching off to lend, the third by begin_processing. After that the list is empty, and the
    // switch-off in finish_realtime goes to the plug-in itself.
    accepting.once["component.setProcessing"] = {vst::kResultOk, vst::kResultOk, vst::kNotImplemented};
    auto p = prepared_of(test_plugins::describe(Kind::Gain), accepting);
    auto [token, handle] = std::move(p.start_realtime(small_capacities()).value());
    EXPECT_TRUE(token.begin_processing());
    EXPECT_TRUE(token.processing());
    ASSERT_TRUE(p.finish_realtime(std::move(token)));

    Script refusing;
    auto q = prepared_of(test_plugins::describe(Kind::Gain), refusing);
    auto [refused, refused_handle] = std::move(q.start_realtime(small_capacities()).value());
    // Set only after lending, because entries in results keep applying. Set earlier, the same
    // refusal would already answer the switches made by preparation and lending.
    refusing.results["component.setProcessing"] = vst::kResultFalse;
    EXPECT_EQ(refused.begin_processing().error(), (RealtimeFault{RealtimeFault::Kind::SetProcessingFailed, 1}));
    // The fault is latched where the handle can read it, so the control side learns of the refusal
    // without seeing the return value of begin_processing.
    EXPECT_EQ(refused_handle.fault(), (RealtimeFault{RealtimeFault::Kind::SetProcessingFailed, 1}));
    ASSERT_TRUE(q.finish_realtime(std::move(refused)));
}

// The same fault is followed along three ways out: the chunk's own error, the shared receipt of
// the command that was in the block, and the stopped processor built from the token.
TEST(Token, AFailedProcessCallIsTheFaultTheStoppedProcessorReports) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Gain), script);
    auto [token, handle] = std::move(p.start_realtime(small_capacities()).value());
    script.results["component.process"] = 1;
    // Position 0 puts the command into the first chunk, which covers frames 0 to 15. That is the
    // chunk whose process call fails, so its ticket is the one reported as failed.
    auto ticket = handle.send_program_selection(command::Parameter{0, test_plugins::kGainParam, 0.5});
    ASSERT_TRUE(ticket);
    EXPECT_EQ(token.process_chunk_inner(16, NoChunkInput<float>{}).error(),
              (RealtimeFault{RealtimeFault::Kind::ProcessFailed, 1}));
    EXPECT_EQ(handle.shared()->failed_receipt.load(), *ticket);
    // A failed block does not advance the stream, so the position still names the first frame that
    // has not been rendered.
    EXPECT_EQ(handle.stream_position(), 0u);
    // The token is consumed here instead of going back through finish_realtime, and the fault and
    // the chunk count have to survive that conversion.
    auto stopped = StoppedRealtimeProcessor::from(RealtimeProcessorToken{TokenInner(std::move(token))});
    EXPECT_EQ(stopped.fault, (RealtimeFault{RealtimeFault::Kind::ProcessFailed, 1}));
    EXPECT_EQ(stopped.chunks_processed, 0u);
}

TEST(Token, AFlatInputSkipsTheChannelsOfAnInactiveBus) {
    // The buses have 2, 1 and 2 channels, so a flat input has five: 0 and 1 belong to bus 0, 2 to
    // bus 1, and 3 and 4 to bus 2.
    auto three_inputs = changed(Kind::Gain, [](Description& d) {
        d.audio_inputs = {BusSpec{"A", 2, vst::kMain, true}, BusSpec{"B", 1, vst::kAux, true},
                          BusSpec{"C", 2, vst::kAux, true}};
    });
    Script script;
    auto p = prepared_of(three_inputs, script);
    // Preparation activates every bus; a token can still be assembled with the middle one inactive.
    auto [token, handle] = RealtimeToken<float>::assemble(TokenAssembly{p.owner().plugin.processor,
                                                                        nullptr,
                                                                        {2, 1, 2},
                                                                        {true, false, true},
                                                                        {2},
                                                                        {true},
                                                                        48000,
                                                                        routing::AudioBusTopology::create({}).value(),
                                                                        0,
                                                                        {},
                                                                        64,
                                                                        99,
                                                                        small_capacities()});
    std::vector<std::vector<float>> samples;
    // Each channel holds one constant, its flat index plus one, so a recorded sample tells which
    // channel it came from.
    for (float v : {1.0F, 2.0F, 3.0F, 4.0F, 5.0F}) {
        samples.emplace_back(8, v);
    }
    // These spans only point into samples, which must not be resized or destroyed while they are
    // in use.
    std::vector<std::span<const float>> channels(samples.begin(), samples.end());
    ASSERT_TRUE(token.process_chunk_inner(8, FlatChunkInput<float>{channels}));
    ASSERT_EQ(script.seen.size(), 1u);
    // The inactive bus still takes up its place in the flat list: the 3 is dropped and read as 0,
    // and 4 and 5 stay on bus 2. Closing the gap instead would have moved 3 and 4 there.
    EXPECT_EQ(script.seen[0].first_input_samples, (std::vector<double>{1, 2, 0, 4, 5}));

    std::vector<std::span<const float>> stereo{channels[0], channels[1]};
    // Naming a bus twice is an ordering error: indexes must rise strictly, so 2 after 2 is
    // refused, and the error reports both.
    const audio_input::BusInput<float> twice[] = {{2, stereo}, {2, stereo}};
    auto order = token.validate_audio_input(twice, 8);
    EXPECT_EQ(order.error().kind, audio_input::AudioInputError::Kind::BusOrder);
    EXPECT_EQ(order.error().previous, 2u);
    EXPECT_EQ(order.error().current, 2u);
    // The one channel with value 3 matches the mono bus 1, so the channel count is right and the
    // inactive bus is the reason left for refusing it.
    const audio_input::BusInput<float> middle[] = {{1, std::span(channels).subspan(2, 1)}};
    EXPECT_EQ(token.validate_audio_input(middle, 8).error().kind, audio_input::AudioInputError::Kind::InactiveBus);
}

TEST(Token, BusesBeyondTheActivationListAreActiveAndADroppedTokenDisconnects) {
    // No processor is given, which is enough here because no chunk is processed. The activation
    // lists are deliberately shorter than the bus lists.
    auto [token, handle] = RealtimeToken<float>::assemble(TokenAssembly{{},
                                                                        nullptr,
                                                                        {2, 2, 1},
                                                                        {false},
                                                                        {2},
                                                                        {},
                                                                        48000,
                                                                        routing::AudioBusTopology::create({}).value(),
                                                                        1,
                                                                        {},
                                                                        64,
                                                                        0,
                                                                        small_capacities()});
    // The list covers bus 0 only, so buses 1 and 2 default to active. For the outputs the list is
    // empty, and the single bus is active by the same rule.
    EXPECT_EQ(token.storage().input_active, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(token.storage().output_active, (std::vector<bool>{true}));
    EXPECT_TRUE(handle.is_connected());
    { auto gone = std::move(token); }
    // The token was moved into an inner scope and destroyed at its end. Destruction alone
    // disconnects the handle, without finish_realtime, and a later send reports this instead of
    // queueing.
    EXPECT_FALSE(handle.is_connected());
    EXPECT_EQ(handle.send(command::AllNotesOff{0}).error(), SendError::Disconnected);
}

// The ring holds 5 events and 2 places are taken beforehand, so of the five events emitted for the
// notes 3 fit and 2 are counted. Draining the ring then finds 2 + 3 = 5.
TEST(Token, EmittedEventsThatDoNotFitTheRingAreCountedUnpublished) {
    Script script;
    auto p = prepared_of(test_plugins::describe(Kind::Synth), script);
    auto caps = small_capacities();
    caps.event_capacity = 5;
    auto [token, handle] = std::move(p.start_realtime(caps).value());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(handle.emitted()->try_push(emitted::EmittedEvent{}));  // the control side has not drained these
    }
    for (std::uint8_t note = 60; note < 65; ++note) {
        ASSERT_TRUE(handle.send(command::Event{0, event::NoteOn{0, note, 100, -1}, 0}));
    }
    ASSERT_TRUE(token.begin_processing());
    ASSERT_TRUE(token.process_chunk_inner(32, NoChunkInput<float>{}));
    EXPECT_EQ(handle.shared()->emitted_counters[5].load(), 2u);
    std::size_t queued = 0;
    while (handle.emitted()->try_pop()) {
        ++queued;
    }
    EXPECT_EQ(queued, 5u);
    ASSERT_TRUE(p.finish_realtime(std::move(token)));
}

TEST(Token, AChunkWithCommandsAllocatesNothing) {
    // The plain factory is used here, not the scripted one, because a scripted process call fills
    // vectors for its record and would itself allocate.
    factory::PluginFactory factory =
        factory::PluginFactory::adopt(test_plugins::make_factory(Kind::Synth)->as<vst::IPluginFactory>());
    prepared::PrepareConfig config;
    config.max_block_frames = 256;
    auto made = prepared::prepare_audio_event_aware(initialized(factory, component_id(Kind::Synth)), config);
    ASSERT_TRUE(made);
    // p refers into the variant held by made, so made has to outlive every use of p and of the
    // lent token.
    auto& p = std::get<prepared::Prepared<float>>(*made);
    auto [token, handle] = std::move(p.start_realtime(RealtimeCapacities{}).value());
    ASSERT_TRUE(token.begin_processing());
    std::vector<std::vector<float>> samples(2, std::vector<float>(256, 0.25F));
    std::vector<std::span<const float>> channels(samples.begin(), samples.end());
    ASSERT_TRUE(token.process_chunk_inner(256, NoChunkInput<float>{}));  // the plug-in's own first-block set-up

    // The counter belongs to this thread, so sending, processing and draining all have to run here
    // to be covered by the measurement.
    std::size_t before = kavlo::testing::allocations_on_this_thread();
    for (std::uint64_t chunk = 1; chunk <= 8; ++chunk) {
        // The warm-up chunk used frames 0 to 255, so chunk 1 starts at 256 and chunk 8 at 2048.
        // The offsets stay below 256, which keeps each command inside the chunk processed right
        // after it.
        std::uint64_t at = chunk * 256;
        (void)handle.send(command::Event{at + 3, event::NoteOn{0, 60, 100, -1}, 0});
        (void)handle.send(command::Event{at + 200, event::NoteOff{0, 60, 0, -1}, 0});
        (void)handle.send(command::Parameter{at + 10, test_plugins::kGainParam, 0.1 * static_cast<double>(chunk)});
        (void)handle.send(command::Tempo{at, 100.0 + static_cast<double>(chunk)});
        (void)handle.send(command::AllNotesOff{at + 255});
        ASSERT_TRUE(token.process_chunk_inner(256, FlatChunkInput<float>{channels}));
        // Draining after each chunk keeps places free in the ring, so the loop measures ordinary
        // running and not a ring that has filled up.
        while (handle.emitted()->try_pop()) {
        }
    }
    std::size_t after = kavlo::testing::allocations_on_this_thread();
    EXPECT_EQ(after - before, 0u);
    // One warm-up chunk and eight measured ones. A chunk that was skipped would also allocate
    // nothing, so the count proves that the work was done.
    EXPECT_EQ(handle.shared()->chunks_processed.load(), 9u);
    ASSERT_TRUE(p.finish_realtime(std::move(token)));
}

}  // namespace
}  // namespace kavlo::realtime
