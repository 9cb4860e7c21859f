// The editor side of our test Audio Units: parameters, presets, bypass, context name, capabilities, gesture
// recording, and the realtime controller's gate.
#include "kavlo/audio_unit/editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "kavlo/audio_unit/units.h"

namespace kavlo::audio_unit {
namespace {

using kavlo::testing::component_of;
using kavlo::testing::register_unit;
using test_audio_units::four_cc;
using test_audio_units::gain_spec;
using test_audio_units::ParameterSpec;
using test_audio_units::synth_spec;
using test_audio_units::UnitSpec;
using Edit = AudioUnitParameterEdit;

// The fields are scope, element and parameter id; scope 0 is the global one.
constexpr AudioUnitParameterAddress kGain{0, 0, test_audio_units::kGainParameter};

// A failed open is reported by the expectation, but the value is still taken afterwards, so the
// component passed in must be one that opens. The caller owns the returned instance.
AudioUnitInstance open(const AudioUnitComponent& c) {
    auto made = AudioUnitInstance::open_with_emitted_event_capacity(c, 256, false, std::nullopt, 0, 48000);
    EXPECT_TRUE(made);
    return std::move(*made);
}

/// The unit's own view reporting a gesture.
void gesture(platform::AudioUnit unit, std::uint32_t kind, float value) {
    // The kind is 1 for the start of a gesture, 0 for a value and 2 for the end, as the recorder
    // test's expected edits show.
    cf::host_services().parameterEvent(unit, kind, kGain.id, kGain.scope, kGain.element, value);
}

TEST(AudioUnitEditor, ParametersAreListedWithTheirTemplatesAndValues) {
    auto synth = open(component_of(*synth_spec()));
    auto observation = parameters_for_unit(synth.unit());
    ASSERT_TRUE(observation);
    ASSERT_EQ(observation->parameters.size(), 1u);
    const auto& gain = observation->parameters[0];
    EXPECT_EQ(gain.info.name, "Gain");
    EXPECT_EQ(gain.address, kGain);
    EXPECT_EQ(gain.current_value, 0.5F);
    EXPECT_EQ(observation->declared_count, 1u);
    EXPECT_EQ(parameter_value_for_address(synth.unit(), kGain), 0.5F);
    // The result is an optional inside an optional, and here both are filled. 1.5 lies above the
    // gain's maximum of 1, so the next call returns an empty outer one.
    EXPECT_EQ(format_parameter_for_unit(synth.unit(), kGain, 0.25F), std::optional(std::optional<std::string>("0.25")));
    EXPECT_FALSE(format_parameter_for_unit(synth.unit(), kGain, 1.5F));
    EXPECT_FALSE(parameter_template_for_address(synth.unit(), {0, 1, kGain.id}));  // the global scope has element 0
    EXPECT_FALSE(parameter_template_for_address(synth.unit(), {5, 0, kGain.id}));  // notes have no parameters
}

TEST(AudioUnitEditor, ObservationsAreBoundedAndRefuseInconsistentParameters) {
    // Two parameters with 2500 elements each make 5000 addresses. The observation stops at 4096
    // and reports the other 904 as omitted. No recorder can be created for such a unit.
    auto many = register_unit(synth_spec(), four_cc("p5k0"), [](UnitSpec& s) {
        s.parameters = {ParameterSpec{1, "A", 0, 1, 0, 0xC0000000u, 3, 2500},
                        ParameterSpec{2, "B", 0, 1, 0, 0xC0000000u, 3, 2500}};
    });
    auto unit = open(many);
    auto observation = parameters_for_unit(unit.unit());
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->parameters.size(), 4096u);
    EXPECT_EQ(observation->omitted, 904u);
    EXPECT_FALSE(AudioUnitGestureRecorder::create(unit.unit()));

    auto bad_default =
        register_unit(synth_spec(), four_cc("pdef"), [](UnitSpec& s) { s.parameters[0].default_value = 2.0F; });
    // The temporary instance lives until the end of the full expression, so its unit is still open
    // during the call. A default of 2 above a maximum of 1 refuses the whole observation, not just
    // that parameter.
    EXPECT_FALSE(parameters_for_unit(open(bad_default).unit()));

    auto unreadable = register_unit(synth_spec(), four_cc("pwro"), [](UnitSpec& s) {
        s.parameters[0].flags = 0x80000000u;  // writable only
    });
    // A parameter that cannot be read is still listed, but without a current value. Asking for its
    // value directly gives nothing.
    auto write_only = open(unreadable);
    EXPECT_FALSE(parameters_for_unit(write_only.unit())->parameters[0].current_value);
    EXPECT_FALSE(parameter_value_for_address(write_only.unit(), kGain));
}

TEST(AudioUnitEditor, ParametersAreSetOnlyWithinTheirRangeAndWhenWritable) {
    AudioUnitEditorController editor(open(component_of(*synth_spec())), component_of(*synth_spec()).id);
    EXPECT_TRUE(editor.set_parameter(kGain, 1.0F));
    // The smallest float above 1, so the limit is shown to be exact, with no tolerance.
    EXPECT_FALSE(editor.set_parameter(kGain, std::nextafter(1.0F, 2.0F)));
    // NaN is neither below the minimum nor above the maximum, so a check that only looked for
    // those two cases would let it through.
    EXPECT_FALSE(editor.set_parameter(kGain, NAN));
    // This flag marks the parameter as readable but not writable, so even a value within the range
    // is refused.
    auto read_only =
        register_unit(synth_spec(), four_cc("prdo"), [](UnitSpec& s) { s.parameters[0].flags = 0x40000000u; });
    AudioUnitEditorController locked(open(read_only), read_only.id);
    EXPECT_FALSE(locked.set_parameter(kGain, 0.5F));
}

TEST(AudioUnitEditor, TheRecorderKeepsTheUsersGesturesButNotTheHostsOwnChanges) {
    AudioUnitEditorController editor(open(component_of(*synth_spec())), component_of(*synth_spec()).id);
    ASSERT_TRUE(editor.has_recorder());
    gesture(editor.unit(), 1, 0.5F);
    gesture(editor.unit(), 0, 0.7F);
    gesture(editor.unit(), 0, NAN);  // not a value
    gesture(editor.unit(), 2, 0.7F);
    // A change made through the controller is the host's own, so it must be missing from the edits
    // taken next.
    ASSERT_TRUE(editor.set_parameter(kGain, 0.2F));
    // Taking the edits empties the recorder. Only the 0.3 reported afterwards is pending when the
    // preset is selected, which is why the discarded count is 1.
    auto edits = editor.take_parameter_edits();
    ASSERT_TRUE(edits);
    EXPECT_EQ(*edits, (std::vector<Edit>{{Edit::Kind::BeginGesture, 0.5F, kGain},
                                         {Edit::Kind::ValueChange, 0.7F, kGain},
                                         {Edit::Kind::EndGesture, 0.7F, kGain}}));
    gesture(editor.unit(), 0, 0.3F);
    ASSERT_TRUE(editor.select_factory_preset(1));  // a preset rebuilds the recorder; what it held is discarded
    EXPECT_EQ(editor.discarded_edits(), 1u);
    EXPECT_TRUE(editor.take_parameter_edits()->empty());
    EXPECT_EQ(editor.preset_observation().current_preset, (AudioUnitPreset{1, "Loud"}));
}

TEST(AudioUnitEditor, PresetsBypassContextNameAndCapabilities) {
    auto effect = open(component_of(*gain_spec()));
    platform::AudioUnit unit = effect.unit();
    EXPECT_EQ(factory_presets(unit), (AudioUnitFactoryPresets{{{0, "Soft"}, {1, "Loud"}}}));
    EXPECT_TRUE(select_factory_preset(unit, 0));
    EXPECT_FALSE(select_factory_preset(unit, 7));
    // With two presets under the same number, that number no longer names one of them, so the
    // selection is refused although the number exists.
    auto twins = register_unit(gain_spec(), four_cc("dupp"), [](UnitSpec& s) { s.duplicate_preset_numbers = true; });
    EXPECT_FALSE(select_factory_preset(open(twins).unit(), 0));

    // Set before the capabilities are read, so that the bypassed state below has a known value.
    EXPECT_TRUE(set_bypass(unit, true));
    auto capabilities = effect_capabilities(unit);
    EXPECT_EQ(capabilities.bypass_access, AudioUnitEffectCapabilities::BypassAccess::Writable);
    EXPECT_EQ(capabilities.bypassed, true);
    EXPECT_EQ(capabilities.latency, (AudioUnitTime{AudioUnitTime::Kind::Finite, 0.0005}));
    EXPECT_EQ(effect_capabilities(open(component_of(*synth_spec())).unit()).bypass_access,
              AudioUnitEffectCapabilities::BypassAccess::Unsupported);
    using Case = std::tuple<FourCharCode, double, AudioUnitTime::Kind>;
    // NaN and negative latencies tell nothing usable and are reported as unknown, while infinity
    // is kept as a kind of its own.
    for (auto [subtype, latency, kind] : {Case{four_cc("lnan"), NAN, AudioUnitTime::Kind::Unknown},
                                          Case{four_cc("lneg"), -1.0, AudioUnitTime::Kind::Unknown},
                                          Case{four_cc("linf"), INFINITY, AudioUnitTime::Kind::Infinite}}) {
        // Copied into a plain variable because, before C++20, a lambda may not capture a
        // structured binding.
        double seconds = latency;
        auto c = register_unit(gain_spec(), subtype, [&](UnitSpec& s) { s.latency_seconds = seconds; });
        EXPECT_EQ(effect_capabilities(open(c).unit()).latency.kind, kind);
    }

    using Delivery = controller::ChannelContextDelivery;
    EXPECT_EQ(set_context_name(unit, "Strings").value(), Delivery{Delivery::Kind::Applied});
    // Built from a count and a character, because a string made from a literal would end at the
    // NUL and come out empty.
    EXPECT_EQ(set_context_name(unit, std::string(1, '\0')).error().reason, "the channel name contains a NUL character");
    // A property that cannot be written is a normal outcome: the call succeeds and reports the
    // delivery as unsupported with a reason. Another status, such as the -3 below, becomes an
    // error that carries the status.
    auto unwritable = register_unit(gain_spec(), four_cc("cnnw"), [](UnitSpec& s) {
        s.context_name_status = platform::kAudioUnitErr_PropertyNotWritable;
    });
    EXPECT_EQ(set_context_name(open(unwritable).unit(), "Strings").value(),
              (Delivery{Delivery::Kind::Unsupported, channel_context::ChannelContextReason::NoContextName}));
    auto rejecting = register_unit(gain_spec(), four_cc("cnrj"), [](UnitSpec& s) { s.context_name_status = -3; });
    EXPECT_EQ(set_context_name(open(rejecting).unit(), "Strings").error().result, -3);
}

TEST(AudioUnitRealtimeEditor, AnOperationWaitsForTheAudioThreadsChunkAndTakesTheGateOver) {
    auto [engine, handle] =
        AudioUnitRealtimeEngine::open(component_of(*synth_spec()), 256, std::nullopt, {}, 48000).value();
    // Shared by the engine and the editor, which take turns with the unit by changing its state.
    auto gate = std::make_shared<AudioUnitControlGate>();
    engine.install_control_gate(gate);
    AudioUnitRealtimeEditorController editor(engine.instance().unit(), component_of(*synth_spec()).id, gate,
                                             engine.enable_automation_notifications());
    // Puts the gate in the state it has while a chunk is being rendered, so the editor's next
    // operation finds the unit taken.
    gate->state = AudioUnitControlGate::AudioHeld;
    // Plays the audio thread's part. It waits until the editor has announced itself and then
    // passes the gate straight to the control side, without a free state in between.
    std::thread audio([&] {
        while (gate->state.load() != AudioUnitControlGate::AudioHeldControlWaiting) {
            std::this_thread::yield();
        }
        gate->state.store(AudioUnitControlGate::ControlHeld);  // as the end of a chunk hands it over
    });
    // Blocks until the thread above hands the gate over, so that thread has to be running first.
    // When the operation ends it leaves the gate free.
    auto observation = editor.parameters();
    audio.join();
    ASSERT_TRUE(observation);
    EXPECT_EQ(gate->state.load(), AudioUnitControlGate::Free);
    EXPECT_TRUE(editor.set_parameter(kGain, 0.75F));
    EXPECT_EQ(editor.parameter_value(kGain), 0.75F);

    // finish is called on an rvalue and uses the controller up. It needs the engine to have been
    // returned first, so this controller, which got none, reports an error.
    AudioUnitRealtimeEditorController early(engine.instance().unit(), component_of(*synth_spec()).id, gate, nullptr);
    EXPECT_EQ(std::move(early).finish().error(), "shutdown arrived before the Audio Unit engine stopped");
    // Gives the stopped engine back, which is what lets finish succeed on the next line.
    editor.return_engine(std::move(engine));
    EXPECT_TRUE(std::move(editor).finish());
}

TEST(AudioUnitRealtimeEditor, AUnitInAnUnknownStateIsKeptFromTheAudioThreadForGood) {
    auto stubborn = register_unit(synth_spec(), four_cc("rbfl"), [](UnitSpec& s) { s.refuse_class_info = true; });
    auto [engine, handle] = AudioUnitRealtimeEngine::open(stubborn, 256, std::nullopt, {}, 48000).value();
    engine.set_processing(true);
    auto gate = std::make_shared<AudioUnitControlGate>();
    engine.install_control_gate(gate);
    AudioUnitRealtimeEditorController editor(engine.instance().unit(), stubborn.id, gate, nullptr);
    // Reading the state still works on this unit. Only putting one back is refused, and the
    // rollback to the earlier state fails with it.
    auto state = editor.component_state();
    ASSERT_TRUE(state);
    auto restored = editor.restore_component_state(*state);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().kind, ComponentStateError::Kind::RollbackFailed);
    // The unit's state is no longer known after the failed rollback, so the gate goes to stopped
    // and not back to free.
    EXPECT_EQ(gate->state.load(), AudioUnitControlGate::Stopped);
    // A note is sent so that the silence checked below means something: a rendering synth would
    // sound here.
    ASSERT_TRUE(handle.send(realtime::command::Event{0, realtime::event::NoteOn{0, 60, 100, -1}, 0}));
    // Rendering must go on without the unit. The chunk succeeds, its output is silent, and the
    // stream position still moves on by 64 frames.
    ASSERT_TRUE(engine.process_chunk_with_flat_input(64, {}, 0));
    EXPECT_EQ(engine.instance().output_buses()[0].storage.channel(0)[10], 0.0F);
    EXPECT_EQ(handle.stream_position(), 64u);
    EXPECT_TRUE(editor.set_parameter(kGain, 0.5F));  // the control side keeps the unit without waiting
}

TEST(AudioUnitRealtimeEditor, AutomationFromTheAudioThreadReachesOtherListenersButIsNotRecorded) {
    auto [engine, handle] =
        AudioUnitRealtimeEngine::open(component_of(*synth_spec()), 256, std::nullopt, {}, 48000).value();
    engine.set_processing(true);
    auto gate = std::make_shared<AudioUnitControlGate>();
    engine.install_control_gate(gate);
    AudioUnitRealtimeEditorController editor(engine.instance().unit(), component_of(*synth_spec()).id, gate,
                                             engine.enable_automation_notifications());
    std::vector<float> heard;
    platform::AUEventListenerRef other = nullptr;
    // The callback is a plain function pointer and cannot capture, so the vector reaches it
    // through the data pointer. The vector has to outlive the listener.
    ASSERT_EQ(
        platform::AUEventListenerCreate([](void* data, void*, const platform::AudioUnitEvent*, std::uint64_t,
                                           float value) { static_cast<std::vector<float>*>(data)->push_back(value); },
                                        &heard, &other),
        platform::noErr);
    // Names one unit and one parameter address, so the second listener hears only changes of this
    // gain.
    platform::AudioUnitEvent change{platform::kAudioUnitEvent_ParameterValueChange,
                                    {engine.instance().unit(), kGain.id, kGain.scope, kGain.element}};
    ASSERT_EQ(platform::AUEventListenerAddEventType(other, nullptr, &change), platform::noErr);
    ASSERT_TRUE(handle.send(realtime::command::AudioUnitParameter{0, kGain.id, 0, 0, 0.9F}));
    ASSERT_TRUE(engine.process_chunk_with_flat_input(64, {}, 0));
    // The value is checked after this call on the editor's side, which delivers the notifications
    // for automation that the chunk applied.
    editor.sync_automation_notifications();
    // Exactly one entry: the other listener hears the automated value once. The editor's own
    // recorder stays empty, since automation is not a user's gesture.
    EXPECT_EQ(heard, (std::vector<float>{0.9F}));
    EXPECT_TRUE(editor.take_parameter_edits()->empty());
    (void)platform::AUListenerDispose(other);
}

}  // namespace
}  // namespace kavlo::audio_unit
