// Discovering, opening, configuring, rendering and tearing down Audio Units, through our test units.
#include "kavlo/audio_unit/instance.h"

#include <gtest/gtest.h>

#include "kavlo/audio_unit/units.h"

namespace kavlo::audio_unit {
namespace {

using kavlo::testing::component_of;
using kavlo::testing::register_unit;
using test_audio_units::four_cc;
using test_audio_units::gain_spec;
using test_audio_units::synth_spec;
using test_audio_units::UnitSpec;
using E = AudioUnitInstanceError;

// Takes Audio Units through discovery, opening, rendering, state restore and teardown. Most tests
// copy a base effect or instrument spec, change a property or two, register the variant under a
// subtype code of its own and open it through this helper at 48 kHz. The separate codes matter,
// because registrations stay in the process and a lookup that fits two components is refused. For
// the same reason discovery results are filtered before they are compared. Failures are matched by
// kind or by exact message, and counters of disposed units show that nothing half-built remains.
base::Result<AudioUnitInstance, E> open(const AudioUnitComponent& c, std::size_t capacity = 0,
                                        std::uint64_t max_frames = 256) {
    return AudioUnitInstance::open_with_emitted_event_capacity(c, max_frames, false, std::nullopt, capacity, 48000);
}

// Works on its own copy and keeps the remaining order, which the sorting test depends on.
std::vector<AudioUnitComponent> ours(std::vector<AudioUnitComponent> all, FourCharCode manufacturer) {
    std::erase_if(all, [&](const auto& c) { return c.id.manufacturer.value != manufacturer; });
    return all;
}

/// The module's own component of a subtype, among the ones other tests registered in process.
std::vector<AudioUnitComponent> module_units(std::vector<AudioUnitComponent> all, FourCharCode subtype) {
    // A component is dropped if either its manufacturer or its subtype differs, so variants
    // registered under other subtypes fall away.
    std::erase_if(all, [&](const auto& c) {
        return c.id.manufacturer.value != test_audio_units::kManufacturer || c.id.subtype.value != subtype;
    });
    return all;
}

TEST(AudioUnitDiscovery, TheComponentsFolderOffersTheTestInstrumentAndEffect) {
    auto instruments = discover_audio_unit_instruments();
    ASSERT_TRUE(instruments);
    auto synths = module_units(*instruments, test_audio_units::kSynthSubtype);
    ASSERT_FALSE(synths.empty());
    EXPECT_EQ(synths.front(), component_of(*synth_spec()));
    // A version packs the major number in the upper 16 bits and the minor and patch numbers in one
    // byte each, so 0x00010000 reads as 1.0.0.
    EXPECT_EQ(display_text(synths.front().version), "1.0.0");
    auto effects = module_units(discover_audio_unit_effects().value(), test_audio_units::kGainSubtype);
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ(effects.front().name, "Quova Test AU Gain");
    EXPECT_EQ(debug_text_of(AudioUnitComponentId{{1}, {2}, {3}}),
              "AudioUnitComponentId { component_type: AudioUnitFourCc(1), subtype: AudioUnitFourCc(2), "
              "manufacturer: AudioUnitFourCc(3) }");
}

TEST(AudioUnitDiscovery, ComponentsSortByCodesNameAndVersionAndAppExtensionsAreLeftOut) {
    // A manufacturer code used by this test alone, so that filtering on it leaves just the
    // components registered below.
    constexpr FourCharCode kSorting = four_cc("Sort");
    auto with = [&](std::shared_ptr<const UnitSpec> base, FourCharCode type, FourCharCode subtype, std::string name,
                    std::uint32_t version, std::uint32_t flags = 0) {
        register_unit(base, subtype, [&](UnitSpec& s) {
            s.description.componentType = type;
            s.description.componentManufacturer = kSorting;
            s.description.componentFlags = flags;
            s.name = name;
            s.version = version;
        });
    };
    // Registered out of order, so the expected list can only come from sorting. Subtype aaaa goes
    // before zzzz, "Longer" before "Longer name" because it is a prefix of it, and version 0x10000
    // before 0x20000.
    with(synth_spec(), four_cc("aumu"), four_cc("zzzz"), "Same", 0x00020000);
    with(synth_spec(), four_cc("aumu"), four_cc("zzzz"), "Same", 0x00010000);
    with(synth_spec(), four_cc("aumu"), four_cc("aaaa"), "Longer name", 1);
    with(synth_spec(), four_cc("aumu"), four_cc("aaaa"), "Longer", 1);
    with(synth_spec(), four_cc("aumu"), four_cc("v3v3"), "Extension", 1, kAudioComponentFlag_IsV3AudioUnit);
    // Has the lower subtype but the higher type of the two effects. It is expected last, which
    // shows that the type is compared before the subtype.
    with(gain_spec(), four_cc("aumf"), four_cc("aaaa"), "Music effect", 1);
    with(gain_spec(), four_cc("aufx"), four_cc("zzzz"), "Effect", 1);

    std::vector<std::pair<std::string, std::uint32_t>> instruments;
    for (const auto& c : ours(discover_audio_unit_instruments().value(), kSorting)) {
        instruments.emplace_back(c.name, c.version.value);
    }
    EXPECT_EQ(instruments, (std::vector<std::pair<std::string, std::uint32_t>>{
                               {"Longer", 1}, {"Longer name", 1}, {"Same", 0x10000}, {"Same", 0x20000}}));
    std::vector<std::string> effects;
    for (const auto& c : ours(discover_audio_unit_effects().value(), kSorting)) {
        effects.push_back(c.name);
    }
    EXPECT_EQ(effects, (std::vector<std::string>{"Effect", "Music effect"}));  // every 'aufx' before 'aumf'
}

TEST(AudioUnitInstance, OpeningFindsExactlyTheChosenComponent) {
    auto twin = [&](FourCharCode subtype) {
        return register_unit(gain_spec(), subtype, [](UnitSpec& s) { s.name = "Twin"; });
    };
    auto ambiguous = twin(four_cc("amb1"));
    // The second registration has the same codes, name and version as the first, so the chosen
    // component fits two entries and neither may be picked.
    twin(four_cc("amb1"));
    EXPECT_EQ(open(ambiguous).error().lookup.kind, AudioUnitLookupError::Kind::Ambiguous);

    // The codes still match a registered component and just the version differs, which is reported
    // as changed rather than as not found. A differing bundle provenance, tried further down, is
    // treated the same way.
    auto changed = component_of(*gain_spec());
    changed.version = {0x00020000};
    EXPECT_EQ(open(changed).error().lookup.kind, AudioUnitLookupError::Kind::Changed);
    auto absent = component_of(*gain_spec());
    // No component carries this subtype, so there is nothing to call changed and the answer is not
    // found.
    absent.id.subtype = {four_cc("none")};
    EXPECT_EQ(open(absent).error().lookup.kind, AudioUnitLookupError::Kind::NotFound);
    auto provenance = component_of(*gain_spec());
    provenance.bundle_provenance = "org.example.gain";
    EXPECT_EQ(open(provenance).error().lookup.kind, AudioUnitLookupError::Kind::Changed);
    // A component without a name fails every lookup while it has none, discovery included.
    test_audio_units::set_host(&cf::host_services());
    auto spec = std::make_shared<UnitSpec>(*gain_spec());
    spec->description.componentSubType = four_cc("anon");
    // Registered by hand rather than through register_unit, because the record itself is needed to
    // take its name away and give it back.
    const QuovaAudioComponentInfo* record = test_audio_units::component_for(spec);
    platform::AudioComponentRegister(record);
    test_audio_units::set_component_name(record, nullptr);
    EXPECT_EQ(open(component_of(*spec)).error().lookup.kind, AudioUnitLookupError::Kind::MissingName);
    EXPECT_EQ(discover_audio_unit_effects().error().kind, AudioUnitLookupError::Kind::MissingName);
    // The name must be put back, or this one component would make discovery fail for every later
    // test in the process.
    test_audio_units::set_component_name(record, spec->name.c_str());
}

TEST(AudioUnitInstance, ConfigurationRefusesBusesBeyondTheWorkerBounds) {
    struct Case {
        FourCharCode subtype;
        std::function<void(UnitSpec&)> change;
        const char* message;
    };
    // Each entry breaks one limit and names the message it must produce, so a check that fires for
    // the wrong reason is caught by its text.
    const Case cases[] = {
        {four_cc("b065"), [](UnitSpec& s) { s.input_channels.assign(65, 1); },
         "Audio Unit input bus count exceeds the presence-mask bound"},
        {four_cc("b000"), [](UnitSpec& s) { s.output_channels = {0}; },
         "Audio Unit bus channel count is outside the worker bound"},
        {four_cc("b257"), [](UnitSpec& s) { s.input_channels = {257}; },
         "Audio Unit bus channel count is outside the worker bound"},
        {four_cc("b400"),
         [](UnitSpec& s) {
             // Each bus alone is under the 257 channels refused above, but together they have 400,
             // so only the check on the total can refuse them.
             s.input_channels = {200, 200};
         },
         "Audio Unit total channel count exceeds the worker bound"},
        {four_cc("bnon"), [](UnitSpec& s) { s.output_channels.clear(); }, "the Audio Unit exposes no output bus"},
        {four_cc("bint"), [](UnitSpec& s) { s.accepted_format_flags_clear = 1u << 5; },
         "Audio Unit did not accept the negotiated planar f32 stream format"},
    };
    for (const auto& c : cases) {
        // Read anew for every case, so that each refused open must dispose of exactly one unit.
        int disposed = test_audio_units::unit_counts().disposed;
        auto opened = open(register_unit(gain_spec(), c.subtype, c.change));
        ASSERT_FALSE(opened) << c.message;
        EXPECT_EQ(opened.error(), E::invalid(c.message));
        EXPECT_EQ(test_audio_units::unit_counts().disposed, disposed + 1);  // the half-built unit is torn down
    }
    // A unit may add a format flag of its own and still open, whereas the case above that clears a
    // requested flag is refused.
    auto extra_flags =
        register_unit(gain_spec(), four_cc("bxtr"), [](UnitSpec& s) { s.accepted_format_flags_set = 1u << 6; });
    EXPECT_TRUE(open(extra_flags));
    // 2^32 is the first frame count that does not fit in 32 bits. It has to be refused, as cutting
    // it down would leave zero.
    EXPECT_EQ(open(component_of(*gain_spec()), 0, std::uint64_t{1} << 32).error(),
              E::invalid("maximum block size exceeds the Audio Unit range"));
    EXPECT_EQ(open(component_of(*gain_spec()), 0, 0).error(), E::invalid("maximum block size must be nonzero"));
}

TEST(AudioUnitInstance, AnEffectRendersItsStagedInputThroughItsParameters) {
    auto effect = open(component_of(*gain_spec()));
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->latency_frames(), 24u);  // half a millisecond at 48 kHz
    EXPECT_EQ(effect->input_buses().at(0).name, "Main Input");
    EXPECT_EQ(effect->output_bus_infos().at(0).name, "Main Output");
    // The channels have opposite signs, so swapped channels would show in the output.
    std::vector<float> left(64, 1.0F), right(64, -1.0F);
    std::vector<std::span<const float>> channels{left, right};
    // The braces zero the fields that are not set below, which leaves the event on scope 0 and
    // element 0.
    RawAudioUnitParameterEvent louder{};
    louder.eventType = 1;
    louder.parameter = test_audio_units::kGainParameter;
    louder.eventValues.immediate.value = 0.75F;
    // The presence mask 1 has bit 0 set, meaning that input bus 0 is supplied. At gain 0.75 the
    // inputs 1.0 and -1.0 come out as 0.75 and -0.75.
    ASSERT_TRUE(effect->process_block_with_flat_input_and_parameters(64, channels, 1, {}, std::span(&louder, 1)));
    // The third target has no output channel behind it and is shorter than the block. It starts at
    // 5.0 so that the zeros found later must have been written by the copy.
    std::vector<float> a(64), b(64), extra(8, 5.0F);
    std::vector<std::span<float>> targets{a, b, extra};
    effect->copy_output(targets, 64);
    EXPECT_EQ(a[10], 0.75F);
    EXPECT_EQ(b[10], -0.75F);
    EXPECT_EQ(extra, std::vector<float>(8, 0.0F));  // beyond the last output channel
    EXPECT_EQ(effect->position(), 64u);

    // One channel is offered where the negotiated input bus has two.
    EXPECT_EQ(effect->stage_flat_input(64, std::span(channels).first(1), 1).error(),
              E::invalid("Audio Unit input channel count does not match the negotiated buses"));
    // Mask 2 has just bit 1 set, which names a second input bus that this effect does not have.
    EXPECT_EQ(effect->stage_flat_input(64, channels, 2).error(),
              E::invalid("Audio Unit input presence names an unknown bus"));
    EXPECT_EQ(effect->render(0, {}).error().kind, E::Kind::FrameCount);
    // An effect takes no notes, so the block is refused with an error and the note is not silently
    // dropped.
    const midi::BlockEvent note{midi::NoteOn{0, 60, 100}, 0, 0};
    EXPECT_EQ(
        effect->process_block_with_flat_input_and_parameters(64, channels, 1, std::span(&note, 1), {}).error().kind,
        E::Kind::UnsupportedEvent);
}

TEST(AudioUnitInstance, AnInstrumentPlaysItsNotesAndItsMidiOutputIsCaptured) {
    auto synth = open(component_of(*synth_spec()), 16);
    ASSERT_TRUE(synth);
    EXPECT_EQ(synth->midi_output_names(), (std::vector<std::string>{"Echo"}));
    EXPECT_TRUE(synth->midi_output_callback_installed());
    // 4800 frames are a tenth of a second at 48 kHz.
    EXPECT_EQ(synth->tail_frames(), 4800u);
    // The note sounds from frame 10 to frame 40, so the samples read at 5, 20 and 50 lie before,
    // during and after it.
    const midi::BlockEvent events[] = {{midi::NoteOn{0, 60, 100}, 0, 10}, {midi::NoteOff{0, 60, 0}, 0, 40}};
    ASSERT_TRUE(synth->process_block_with_flat_input_and_parameters(64, {}, 0, events, {}));
    auto channel = synth->output_buses().at(0).storage.channel(0);
    EXPECT_EQ(channel[5], 0.0F);
    EXPECT_EQ(channel[20], 0.125F);  // the tone at the default gain
    EXPECT_EQ(channel[50], 0.0F);
    // The unit echoes both notes to its MIDI output, and the first keeps its offset of 10 within
    // the block. Its status byte 0x90 is a note-on for channel 0.
    const auto& captured = synth->emitted_events().events();
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].sample_offset, 10u);
    EXPECT_EQ(captured[0].source, emitted::EventSource::AudioUnitMidi);
    const auto& bytes = std::get<emitted::kind::Midi1>(captured[0].kind);
    EXPECT_EQ(bytes.length, 3u);
    EXPECT_EQ(bytes.bytes[0], 0x90);

    // Two separate mistakes: MIDI notes end at 127, and a block of 64 frames ends at offset 63.
    // They are passed one at a time so that each error has a single cause.
    const midi::BlockEvent wrong[] = {{midi::NoteOn{0, 128, 100}, 0, 0}, {midi::NoteOn{0, 60, 100}, 0, 64}};
    EXPECT_EQ(synth->process_block_with_flat_input_and_parameters(64, {}, 0, std::span(wrong, 1), {}).error().text,
              "note out of range");
    EXPECT_EQ(synth->process_block_with_flat_input_and_parameters(64, {}, 0, std::span(wrong + 1, 1), {}).error().text,
              "frame offset beyond block");
}

TEST(AudioUnitInstance, MidiOutputBeyondTheBlockOrTheCaptureIsCountedNotKept) {
    // Stamps the output at frame 64, the first one past the block rendered below, so the event is
    // counted as invalid and not captured.
    auto late = register_unit(synth_spec(), four_cc("late"), [](UnitSpec& s) { s.midi_time_stamp = 64; });
    auto synth = open(late, 16);
    ASSERT_TRUE(synth);
    const midi::BlockEvent note{midi::NoteOn{0, 60, 100}, 0, 0};
    ASSERT_TRUE(synth->process_block_with_flat_input_and_parameters(64, {}, 0, std::span(&note, 1), {}));
    EXPECT_TRUE(synth->emitted_events().events().empty());
    EXPECT_EQ(synth->emitted_event_stats()[static_cast<std::size_t>(emitted::Counter::Invalid)], 1u);

    // Sends 5000 packets in one render against room for 4096. The first 4096 are kept and the
    // other 904 are counted.
    auto flood = register_unit(synth_spec(), four_cc("fld1"), [](UnitSpec& s) { s.midi_packets_per_render = 5000; });
    auto flooded = open(flood, 4096);
    ASSERT_TRUE(flooded);
    ASSERT_TRUE(flooded->render(64, {}));
    EXPECT_EQ(flooded->emitted_events().events().size(), 4096u);
    EXPECT_EQ(flooded->emitted_event_stats()[static_cast<std::size_t>(emitted::Counter::Invalid)], 5000u - 4096u);

    // Outputs without a visible name get one made from their index, counted from zero.
    auto named = register_unit(synth_spec(), four_cc("nams"), [](UnitSpec& s) { s.midi_outputs = {"", "  "}; });
    EXPECT_EQ(open(named, 4)->midi_output_names(), (std::vector<std::string>{"MIDI Output 0", "MIDI Output 1"}));
}

TEST(AudioUnitInstance, AStateIsAppliedWholeOrPutBack) {
    auto effect = open(component_of(*gain_spec()));
    ASSERT_TRUE(effect);
    auto before = component_state_for_unit(effect->unit());
    ASSERT_TRUE(before);

    // An array makes a well-formed property list, so the bytes parse, but a unit's state must be a
    // dictionary. The refusal has to leave the earlier state unchanged, which the last comparison
    // checks.
    auto array = cf::Ref::adopt(cf::array_create({}));
    auto not_a_dictionary = cf::property_list_data(array.get(), cf::PropertyListFormat::Binary).value();
    auto refused = restore_component_state_for_unit(effect->unit(), not_a_dictionary);
    EXPECT_EQ(refused.error().kind, ComponentStateError::Kind::NotApplied);
    EXPECT_EQ(refused.error().error.kind, E::Kind::InvalidState);
    EXPECT_EQ(component_state_for_unit(effect->unit()).value(), *before);

    // This unit refuses every state it is given, so both the new state and the attempt to put the
    // old one back fail. That is reported apart from a state that was merely not applied.
    auto stubborn = register_unit(gain_spec(), four_cc("stub"), [](UnitSpec& s) { s.refuse_class_info = true; });
    auto unit = open(stubborn);
    ASSERT_TRUE(unit);
    auto rolled = restore_component_state_for_unit(unit->unit(), *before);
    EXPECT_EQ(rolled.error().kind, ComponentStateError::Kind::RollbackFailed);  // it refuses its own state too

    // A saved state can also be passed while opening, and the new unit must then give back the
    // same bytes.
    auto reopened = AudioUnitInstance::open_with_emitted_event_capacity(component_of(*gain_spec()), 64, true,
                                                                        std::span(*before), 0, 48000);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(component_state_for_unit(reopened->unit()).value(), *before);
}

TEST(AudioUnitInstance, TeardownRunsEveryStepAndReportsTheFirstFailure) {
    auto failing = register_unit(gain_spec(), four_cc("unin"), [](UnitSpec& s) { s.uninitialize_status = -1; });
    auto unit = open(failing);
    ASSERT_TRUE(unit);
    int disposed = test_audio_units::unit_counts().disposed;
    // Finishing consumes the instance. The failed uninitialize call is what gets reported, yet the
    // unit is still disposed of, as the count shows.
    auto finished = std::move(*unit).finish();
    EXPECT_EQ(finished.error(), E::of_call("AudioUnitUninitialize", -1));
    EXPECT_EQ(test_audio_units::unit_counts().disposed, disposed + 1);
}

}  // namespace
}  // namespace kavlo::audio_unit
