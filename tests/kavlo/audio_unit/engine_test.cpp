// An Audio Unit on the audio thread: commands from the lanes, faults latched for good, the editor's gate and the
// MIDI the unit emits.
#include "kavlo/audio_unit/engine.h"

#include <gtest/gtest.h>

#include <thread>

#include "kavlo/allocations.h"
#include "kavlo/audio_unit/units.h"

namespace kavlo::audio_unit {
namespace {

using kavlo::testing::component_of;
using kavlo::testing::register_unit;
using test_audio_units::four_cc;
using test_audio_units::gain_spec;
using test_audio_units::synth_spec;
using test_audio_units::UnitSpec;
namespace rt = realtime;
using Fault = rt::RealtimeFault;

// Runs an Audio Unit engine chunk by chunk and checks what its handle reports. Commands are sent
// through the handle, taken up by the next call to process_chunk_with_flat_input, and judged by
// the output samples, the stream position, the shared counters and the emitted ring. Except in the
// gate hand-over test, one thread plays both sides, so results are exact and can be read straight
// after the chunk. Each test opens its own engine with small queues, so a full ring is easy to
// reach.
rt::RealtimeCapacities capacities(std::uint64_t events = 16) {
    rt::RealtimeCapacities c;
    c.command_capacity = 32;
    c.emergency_capacity = 4;
    c.pending_capacity = 16;
    c.event_capacity = events;
    return c;
}

// Opens a unit at 48 kHz for chunks of up to 256 frames. Processing is switched on here because a
// chunk rendered without it latches a fault for the rest of the engine's life.
std::pair<AudioUnitRealtimeEngine, rt::RealtimeHandle> opened(const AudioUnitComponent& c, bool capture = false,
                                                              std::uint64_t events = 16) {
    auto made =
        AudioUnitRealtimeEngine::open_with_event_capture(c, 256, std::nullopt, capacities(events), 48000, capture);
    EXPECT_TRUE(made);
    made->first.set_processing(true);
    return std::move(*made);
}

// Reads channel 0 of the first output bus as the latest chunk left it, so call it before rendering
// again.
float first_output(const AudioUnitRealtimeEngine& engine, std::size_t frame = 0) {
    return engine.instance().output_buses().at(0).storage.channel(0)[frame];
}

// The count of live units is compared before and after, so a unit created and then left behind by
// the refusal would show.
TEST(AudioUnitEngine, ZeroCapacitiesOpenNothing) {
    int alive = test_audio_units::unit_counts().alive;
    auto caps = capacities();
    caps.param_point_capacity = 0;
    auto refused = AudioUnitRealtimeEngine::open(component_of(*synth_spec()), 256, std::nullopt, caps, 48000);
    EXPECT_EQ(refused.error(), AudioUnitInstanceError::invalid("realtime queue capacities must be nonzero"));
    EXPECT_EQ(test_audio_units::unit_counts().alive, alive);
}

TEST(AudioUnitEngine, AChunkOutsideProcessingLatchesAnInvariantViolationForGood) {
    auto [engine, handle] = opened(component_of(*synth_spec()));
    engine.set_processing(false);
    EXPECT_EQ(engine.process_chunk_with_flat_input(64, {}, 0).error().kind, Fault::Kind::InvariantViolation);
    // Switching processing on again does not clear the fault: the next chunk reports the same
    // kind, and so does the handle.
    engine.set_processing(true);
    EXPECT_EQ(engine.process_chunk_with_flat_input(64, {}, 0).error().kind, Fault::Kind::InvariantViolation);
    EXPECT_EQ(handle.fault()->kind, Fault::Kind::InvariantViolation);
}

TEST(AudioUnitEngine, NotesAndParametersFallDueInsideTheChunk) {
    auto [engine, handle] = opened(component_of(*synth_spec()));
    ASSERT_TRUE(engine.process_chunk_with_flat_input(64, {}, 0));
    // The first chunk covered frames 0 to 63, so the second starts at 64. Frame 10 is therefore
    // late and plays at once, while frame 100 falls at offset 36 inside the chunk.
    ASSERT_TRUE(handle.send(rt::command::Event{10, rt::event::NoteOn{0, 60, 100, -1}, 0}));  // already past
    ASSERT_TRUE(handle.send(rt::command::AudioUnitParameter{100, test_audio_units::kGainParameter, 0, 0, 1.0F}));
    ASSERT_TRUE(engine.process_chunk_with_flat_input(64, {}, 0));
    // The note sounds from the chunk's start; our unit applies a scheduled value for its whole render.
    EXPECT_EQ(first_output(engine, 0), 0.25F);
    EXPECT_EQ(handle.stream_position(), 128u);
    EXPECT_EQ(handle.shared()->chunks_processed.load(), 2u);
}

TEST(AudioUnitEngine, CommandsTheUnitCannotTakeFailTheChunkOrAreCounted) {
    auto [synth, synth_handle] = opened(component_of(*synth_spec()));
    // A command this unit has no use for does not fail the chunk. It is counted, and its ticket is
    // stored as the failed receipt so that the sender can tell which selection was lost.
    auto ticket = synth_handle.send_program_selection(rt::command::Parameter{0, 3, 0.5});
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(synth.process_chunk_with_flat_input(64, {}, 0));
    EXPECT_EQ(synth_handle.shared()->parameter_overflow.load(), 1u);
    EXPECT_EQ(synth_handle.shared()->failed_receipt.load(), *ticket);
    // Due at frame 64, the first frame of the next chunk. Unlike the parameter above it fails that
    // chunk, and the position stays at 64 because a failed chunk does not advance time.
    ASSERT_TRUE(synth_handle.send(rt::command::Event{64, rt::event::NoteExpression{0, 1, 2, 0.5}, 0}));
    EXPECT_EQ(synth.process_chunk_with_flat_input(64, {}, 0).error(), (Fault{Fault::Kind::ProcessFailed, -1}));
    EXPECT_EQ(synth_handle.stream_position(), 64u);

    auto [effect, effect_handle] = opened(component_of(*gain_spec()));
    EXPECT_EQ(effect_handle.send(rt::command::Event{0, rt::event::NoteOn{0, 60, 1, -1}, 0}).error(),
              rt::SendError::InvalidCommand);  // an effect takes no events
    // Sending accepts this even for an effect, so the refusal comes only when the chunk tries to
    // apply it.
    ASSERT_TRUE(effect_handle.send(rt::command::AllNotesOff{0}));
    std::vector<float> silence(64, 0.0F);
    std::vector<std::span<const float>> channels{silence, silence};
    EXPECT_EQ(effect.process_chunk_with_flat_input(64, channels, 1).error(), (Fault{Fault::Kind::ProcessFailed, -1}));
}

TEST(AudioUnitEngine, WhileTheEditorHoldsTheGateChunksAreSilentButTimeRuns) {
    auto [engine, handle] = opened(component_of(*synth_spec()));
    auto gate = std::make_shared<AudioUnitControlGate>();
    engine.install_control_gate(gate);
    // Sets the state directly, standing in for an editor that took the gate before the chunk
    // began.
    gate->state = AudioUnitControlGate::ControlHeld;
    ASSERT_TRUE(handle.send(rt::command::Event{0, rt::event::NoteOn{0, 60, 100, -1}, 0}));
    ASSERT_TRUE(engine.process_chunk_with_flat_input(64, {}, 0));
    EXPECT_EQ(first_output(engine), 0.0F);
    EXPECT_EQ(handle.stream_position(), 64u);
    EXPECT_EQ(handle.shared()->chunks_processed.load(), 1u);
    gate->state = AudioUnitControlGate::Free;
    // The note was due at frame 0 but the stream is now at 64, so it sounds from the start of this
    // chunk. Afterwards the gate must read Free again, or the editor could not take it.
    ASSERT_TRUE(engine.process_chunk_with_flat_input(64, {}, 0));
    EXPECT_EQ(first_output(engine), 0.125F);  // the note waited in the lanes
    EXPECT_EQ(gate->state.load(), AudioUnitControlGate::Free);
}

// Two threads contend for one gate. The audio thread renders without pause while this thread acts
// as the editor, and the test ends only if each side keeps getting its turn.
TEST(AudioUnitEngine, AWaitingEditorIsHandedTheGateWhenTheChunkEnds) {
    auto [engine, handle] = opened(component_of(*synth_spec()));
    auto gate = std::make_shared<AudioUnitControlGate>();
    engine.install_control_gate(gate);
    std::atomic<bool> waiting{false};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop) {
            (void)engine.process_chunk_with_flat_input(64, {}, 0);
        }
    });
    // As the editor does: announce the wait when the audio thread holds the gate, and take it over.
    int taken = 0;
    // Asks for 100 takeovers and 6400 frames, which is 100 chunks of 64, so neither side can pass
    // by shutting the other out.
    while (taken < 100 || handle.stream_position() < 64 * 100) {
        std::uint8_t state = gate->state.load(std::memory_order_acquire);
        if (state == AudioUnitControlGate::Free) {
            // The exchange can fail if the audio thread takes the gate after the load. Nothing is
            // counted then, and the next round reads the state afresh.
            if (gate->state.compare_exchange_strong(state, AudioUnitControlGate::ControlHeld)) {
                gate->state.store(AudioUnitControlGate::Free, std::memory_order_release);
                ++taken;
            }
        } else if (state == AudioUnitControlGate::AudioHeld) {
            // Announces the wait only while a chunk still holds the gate. If the chunk ended in
            // between, the exchange fails and the gate is looked at again.
            waiting = gate->state.compare_exchange_strong(state, AudioUnitControlGate::AudioHeldControlWaiting);
        } else if (state == AudioUnitControlGate::ControlHeld) {
            // This thread frees the gate at once when it takes it itself, so finding it held for
            // control here means the audio thread handed it over at the end of a chunk.
            gate->state.store(AudioUnitControlGate::Free, std::memory_order_release);
            ++taken;
        } else {
            // The wait is announced and the chunk is still running. If the hand-over never came,
            // the loop would stay here for good.
            std::this_thread::yield();
        }
    }
    // The flag must be set before the join, or the audio loop would never return. The join must
    // come before the locals go, since the thread uses them by reference.
    stop = true;
    audio.join();
    EXPECT_FALSE(handle.fault());
}

TEST(AudioUnitEngine, EmittedMidiBeyondTheRingIsCountedUnpublished) {
    auto [engine, handle] = opened(component_of(*synth_spec()), true, 5);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(handle.emitted()->try_push(emitted::EmittedEvent{}));  // room is left for two
    }
    // Five notes make the unit emit five events. Three of the ring's five places are taken, so two
    // events fit and three are counted.
    for (std::uint8_t note = 60; note < 65; ++note) {
        ASSERT_TRUE(handle.send(rt::command::Event{0, rt::event::NoteOn{0, note, 100, -1}, 0}));
    }
    ASSERT_TRUE(engine.process_chunk_with_flat_input(64, {}, 0));
    EXPECT_EQ(handle.shared()->emitted_counters[5].load(), 3u);
}

TEST(AudioUnitEngine, AutomationTheAudioThreadAppliedReachesTheEditorSide) {
    auto [engine, handle] = opened(component_of(*synth_spec()));
    auto notifications = engine.enable_automation_notifications();
    // Once this value is applied in the chunk, the queue yields the address of the parameter.
    ASSERT_TRUE(handle.send(rt::command::AudioUnitParameter{0, test_audio_units::kGainParameter, 0, 0, 0.9F}));
    ASSERT_TRUE(engine.process_chunk_with_flat_input(64, {}, 0));
    auto address = notifications->queue.try_pop();
    ASSERT_TRUE(address);
    EXPECT_EQ(*address, (AudioUnitParameterAddress{0, 0, test_audio_units::kGainParameter}));
}

TEST(AudioUnitEngine, AChunkWithCommandsAllocatesNothing) {
    auto [engine, handle] = opened(component_of(*synth_spec()), true);
    // Our unit keeps a parameter value it was given in a map node of its own, made now.
    ASSERT_TRUE(handle.send(rt::command::AudioUnitParameter{0, test_audio_units::kGainParameter, 0, 0, 0.5F}));
    ASSERT_TRUE(engine.process_chunk_with_flat_input(256, {}, 0));
    // The count is per thread, and sending, rendering and draining all happen on this one, so the
    // zero at the end covers all three.
    std::size_t before = kavlo::testing::allocations_on_this_thread();
    for (std::uint64_t chunk = 1; chunk <= 8; ++chunk) {
        // First frame of this chunk: chunk 1 starts at 256, so its commands fall at 259, 456, 265
        // and 511, the last being the chunk's final frame.
        std::uint64_t at = chunk * 256;
        (void)handle.send(rt::command::Event{at + 3, rt::event::NoteOn{0, 60, 100, -1}, 0});
        (void)handle.send(rt::command::Event{at + 200, rt::event::NoteOff{0, 60, 0, -1}, 0});
        (void)handle.send(rt::command::AudioUnitParameter{at + 9, test_audio_units::kGainParameter, 0, 0, 0.3F});
        (void)handle.send(rt::command::AllNotesOff{at + 255});
        ASSERT_TRUE(engine.process_chunk_with_flat_input(256, {}, 0));
        // Empties the ring after each chunk, so that events from eight chunks do not pile up in
        // its 16 places.
        while (handle.emitted()->try_pop()) {
        }
    }
    EXPECT_EQ(kavlo::testing::allocations_on_this_thread() - before, 0u);
}

TEST(AudioUnitEngine, AFailingChunkAllocatesNothing) {
    // The cases hold spans into these two vectors, so both must outlive the table and keep their
    // size.
    std::vector<float> silence(64, 0.0F);
    std::vector<float> short_channel(16, 0.0F);
    struct Case {
        const char* name;
        std::shared_ptr<const UnitSpec> unit;
        rt::RealtimeCommand command;
        std::vector<std::span<const float>> input;
    };
    std::vector<Case> cases = {
        {"an event the unit cannot take",
         synth_spec(),
         rt::command::Event{0, rt::event::NoteExpression{0, 1, 2, 0.5}, 0},
         {}},
        {"all notes off to an effect", gain_spec(), rt::command::AllNotesOff{0}, {silence, silence}},
        {"an input shorter than the chunk",
         gain_spec(),
         rt::command::Transport{0, true},
         {short_channel, short_channel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [engine, handle] = opened(component_of(*c.unit));
        ASSERT_TRUE(handle.send(c.command));
        // The count is read right before and right after the chunk, ahead of the assertions, so
        // that memory used by the test framework is not charged to the engine.
        std::size_t before = kavlo::testing::allocations_on_this_thread();
        auto result = engine.process_chunk_with_flat_input(64, c.input, 1);
        std::size_t made = kavlo::testing::allocations_on_this_thread() - before;
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Fault::Kind::ProcessFailed);
        EXPECT_EQ(made, 0u);
    }
}

}  // namespace
}  // namespace kavlo::audio_unit
