// Audio exports of parts that play through plug-ins in worker processes: a part's own instrument, a shared rack
// whose return gets its own stem, and part and master effect chains with the test gain effect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "quova/app/export/export_job.h"
#include "quova/app/export/fixtures.h"
#include "quova/audio/wav.h"

namespace quova_app_export {
namespace {

namespace fs = std::filesystem;
namespace fx = quova_audio::fx;
using export_fixtures::duet_inputs;
using export_fixtures::ScratchFolder;
using export_fixtures::stem_options;

/// The peak of a 16-bit WAV's samples, from 0 to 1.
double wav_peak(const fs::path& path) {
    const std::string bytes = export_fixtures::read_text(path);
    double peak = 0.0;
    // Samples start at byte 44, so this expects a plain 44-byte WAV header with nothing between it
    // and the data. A sample of -32768 gives exactly 1.0 and 16384 gives 0.5. The `at + 1` bound
    // drops an odd last byte. A missing or header-only file yields 0, the same as silence, so a
    // check for silence needs another check that the file exists.
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        std::int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + at, 2);
        peak = std::max(peak, std::abs(static_cast<double>(sample)) / 32768.0);
    }
    return peak;
}

// Sits outside the conditional block below, so it runs without the built plug-ins or a worker.
// Three inputs are refused, each with its own text, and the folder must still be empty at the end.
TEST(PluginExport, AChainThatCannotRunOnItsOwnSignalIsRefusedBeforeAnyRender) {
    ScratchFolder folder;
    fx::EffectSlot slot{1,    quova_audio::instrument_component::Vst3Component{"/fx/Gain.vst3", "0"}, "Gain", "1", {},
                        false};
    // One part in the score: a chain on part 1 has no signal of its own.
    ExportInputs single = duet_inputs("Horn", "Tuba");
    single.musicxml = std::make_shared<const std::string>(export_fixtures::scale_score(2));
    single.part_names = {"Horn"};
    fx::EffectGraphConfig graph;
    // Chains are matched to parts by position: the empty first chain belongs to part 0 and the
    // slot sits on part 1, which the one-part score does not have.
    graph.parts = {{}, {slot}};
    single.effects = std::make_shared<const fx::EffectGraphConfig>(graph);
    EXPECT_EQ(write_export_cancellable(single, ExportFormat::Wav, {}, folder / "a.wav", nullptr).error(),
              "Part effects require a separately rendered part signal");

    // A chain on a part that a shared rack plays.
    ExportInputs shared = duet_inputs("Horn", "Tuba");
    // Both parts of the duet are members of this one rack, told apart by their MIDI route and
    // output bus.
    quova_app_racks::InstrumentRack rack;
    rack.id = 4;
    rack.path = "/plugins/Ensemble.vst3";
    rack.uid = quova_app_racks::RackClassRef::explicit_text("0123456789ABCDEF0123456789ABCDEF");
    rack.members.push_back({std::nullopt,
                            0,
                            "1",
                            0,
                            {quova_app_racks::RackMidiRoute::Explicit{0}},
                            {quova_app_racks::RackMemberOutput::Bus{0}}});
    rack.members.push_back({std::nullopt,
                            1,
                            "2",
                            0,
                            {quova_app_racks::RackMidiRoute::Explicit{1}},
                            {quova_app_racks::RackMemberOutput::Bus{1}}});
    shared.racks = std::make_shared<const std::vector<quova_app_racks::InstrumentRack>>(std::vector{rack});
    // Now the chain sits on part 0, which the score has but the rack plays, so the refusal must
    // come from the rack and not from a missing part. The earlier `single.effects` holds its own
    // copy of the graph and does not change with it.
    graph.parts = {{slot}};
    shared.effects = std::make_shared<const fx::EffectGraphConfig>(graph);
    EXPECT_EQ(write_export_cancellable(shared, ExportFormat::Wav, {}, folder / "b.wav", nullptr).error(),
              "Part effects cannot process a shared instrument rack return");

    // A shared rack that names its plug-in by component alone cannot be rendered.
    rack.uid = {};
    rack.component =
        std::make_shared<const quova_app_racks::InstrumentComponent>(quova_app_racks::InstrumentComponent::vst3(
            rack.path, *kavlo::id::ClassId::from_str("0123456789ABCDEF0123456789ABCDEF")));
    // `shared.racks` holds a copy of the rack, so the edits to `uid` and `component` count only
    // once the list is built again.
    shared.racks = std::make_shared<const std::vector<quova_app_racks::InstrumentRack>>(std::vector{rack});
    // With the chain still in place the previous refusal could answer first and hide the one about
    // the class ID.
    shared.effects.reset();
    EXPECT_EQ(write_export_cancellable(shared, ExportFormat::Wav, {}, folder / "c.wav", nullptr).error(),
              "shared rack 4: shared rack requires an explicit VST3 class ID");
    // A refused export must leave neither a target nor a staging file behind.
    EXPECT_TRUE(export_fixtures::names_in(folder.path()).empty());
}

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

// Takes the class ID from the bundle itself, so the tests need no copy of it. The bundle is opened
// in the test process just for this; the string returned does not depend on the module staying
// open.
std::string first_class_of(const fs::path& bundle) {
    auto module = kavlo::module::Module::open(bundle);
    EXPECT_TRUE(module);
    auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
    return kavlo::factory::first_processing_class(classes)->class_id.text();
}

// Builds a slot whose saved state already carries the gain, so no parameter has to be set after
// loading. A gain of 0 silences the signal.
fx::EffectSlot gain_slot(std::uint64_t id, double normalised_gain) {
    const auto bundle = fs::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestGain.vst3";
    fx::EffectSlot slot{id,
                        quova_audio::instrument_component::Vst3Component{bundle, first_class_of(bundle)},
                        "Gain",
                        "1",
                        std::vector<std::uint8_t>(20, 0),
                        false};
    // The test effects' state: "QTPS", one parameter of id 0, its normalised value.
    std::memcpy(slot.state.data(), "QTPS", 4);
    // The state is 20 bytes. Byte 4 holds the count of one parameter, the zero fill leaves the id
    // at 0, and the 8 bytes of the double, in the machine's own order, run from byte 12 to the
    // end.
    slot.state[4] = 1;
    std::memcpy(slot.state.data() + 12, &normalised_gain, 8);
    return slot;
}

// GoogleTest builds a new fixture for each test, so the scratch folder starts empty every time and
// is removed afterwards.
class PluginExports : public ::testing::Test {
  protected:
    // The path is made absolute so that it still points at the worker if a process with another
    // working folder looks it up. The last argument replaces a value already in the environment.
    void SetUp() override { ::setenv("QUOVA_VST3_WORKER", fs::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1); }
    ScratchFolder folder;
};

// Renders the same score twice, first without a plug-in and then with one on part 0, and compares
// the two files and the phases reported.
TEST_F(PluginExports, APartPlaysThroughItsOwnInstrumentInTheBounce) {
    const auto bundle = fs::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3";
    ExportInputs inputs = duet_inputs("Synth", "Tuba");
    // With the second part muted, the sound measured below can come only from the part that gets
    // the instrument.
    inputs.part_mixes[1].mute = true;
    std::vector<std::optional<quova_audio::vst3_render::RenderPhase>> phases;
    const RenderProgress progress = [&](auto phase) { phases.push_back(phase); };
    std::atomic<bool> cancel{false};

    ASSERT_TRUE(write_export_cancellable(inputs, ExportFormat::Wav, {}, folder / "font.wav", &cancel, &progress));
    EXPECT_TRUE(phases.empty());  // the SoundFont reports no plug-in phases

    // The list has one entry for two parts, matched by position, so the synth goes to part 0 and
    // the muted part needs none.
    inputs.part_instruments = {quova_app_racks::PartInstrument{first_class_of(bundle), bundle, {}, nullptr}};
    const auto written =
        write_export_cancellable(inputs, ExportFormat::Wav, {}, folder / "synth.wav", &cancel, &progress);
    ASSERT_TRUE(written) << written.error();
    EXPECT_GT(wav_peak(folder / "synth.wav"), 0.01);
    // A peak above 0.01 shows sound but not its source. Differing bytes show that the plug-in, the
    // only input changed, had an effect.
    EXPECT_NE(export_fixtures::read_text(folder / "synth.wav"), export_fixtures::read_text(folder / "font.wav"));
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), quova_audio::vst3_render::RenderPhase::LoadingComponent);
    EXPECT_EQ(phases.back(), std::nullopt);  // the phase display is cleared when the render ends
}

TEST_F(PluginExports, PartAndMasterChainsShapeTheBounceAndTheStems) {
    ExportInputs inputs = duet_inputs("Horn", "Tuba");
    ASSERT_TRUE(write_export_cancellable(inputs, ExportFormat::Wav, {}, folder / "dry.wav", nullptr));
    const double dry = wav_peak(folder / "dry.wav");
    // The later silence checks mean something only if the score is audible without effects, so the
    // test stops here if it is not.
    ASSERT_GT(dry, 0.01);

    // The gain effect at 0 silences the part it sits on; its stem is silent and the other keeps its sound.
    fx::EffectGraphConfig graph;
    // One chain for two parts: Horn at position 0 gets the gain effect, and Tuba, past the end of
    // the list, plays without one.
    graph.parts = {{gain_slot(1, 0.0)}};
    inputs.effects = std::make_shared<const fx::EffectGraphConfig>(graph);
    const auto written = write_export_cancellable(inputs, ExportFormat::Wav, stem_options(), folder / "X.wav", nullptr);
    ASSERT_TRUE(written) << written.error();
    // A limit of 1e-4 allows samples up to 3 of 32768, so rounding noise passes as silence. The
    // folder listing at the end shows that this file was really written.
    EXPECT_LT(wav_peak(folder / "X - Horn.wav"), 1e-4);
    EXPECT_GT(wav_peak(folder / "X - Tuba.wav"), 0.01);

    // A master chain at 0 silences the whole mix.
    graph.parts.clear();
    graph.master = {gain_slot(2, 0.0)};
    inputs.effects = std::make_shared<const fx::EffectGraphConfig>(graph);
    const auto mixed = write_export_cancellable(inputs, ExportFormat::Wav, {}, folder / "wet.wav", nullptr);
    ASSERT_TRUE(mixed) << mixed.error();
    EXPECT_LT(wav_peak(folder / "wet.wav"), 1e-4);
    // The flag is read through the inputs after all three exports, so none of them, dry, stems or
    // master chain, may have set it.
    EXPECT_FALSE(inputs.tails_limited->load());
    // There is no X.wav here: with stems the given path only supplies the folder and the beginning
    // of each stem's name.
    EXPECT_THAT(export_fixtures::names_in(folder.path()),
                ::testing::UnorderedElementsAre("dry.wav", "X - Horn.wav", "X - Tuba.wav", "wet.wav"));
}

// One rack plays both parts and also has a return, so a stem export gives three files, two for the
// members and one for the return.
TEST_F(PluginExports, ASharedRackRendersOnceIntoItsMembersAndItsReturnStem) {
    const auto bundle = fs::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestMulti.vst3";
    ExportInputs inputs = duet_inputs("Horn", "Tuba");
    quova_app_racks::InstrumentRack rack;
    rack.id = 4;
    rack.path = bundle;
    rack.uid = quova_app_racks::RackClassRef::explicit_text(first_class_of(bundle));
    // The route and the bus are offset by one, because bus 0 is the mix: channel 0 comes out on
    // bus 1, and channel 1 of the next member on bus 2.
    rack.members.push_back({std::nullopt,
                            0,
                            "1",
                            0,
                            {quova_app_racks::RackMidiRoute::Explicit{0}},
                            {quova_app_racks::RackMemberOutput::Bus{1}}});
    rack.members.push_back({std::nullopt,
                            1,
                            "2",
                            0,
                            {quova_app_racks::RackMidiRoute::Explicit{1}},
                            {quova_app_racks::RackMemberOutput::Bus{2}}});
    // Bus 0 is the instrument's mix, buses 1 to 16 its channels.
    rack.returns.push_back({5, 0, "Room", 0.5F, 0.0F, false, false});
    inputs.racks = std::make_shared<const std::vector<quova_app_racks::InstrumentRack>>(std::vector{rack});

    const auto written = write_export_cancellable(inputs, ExportFormat::Wav, stem_options(), folder / "X.wav", nullptr);
    ASSERT_TRUE(written) << written.error();
    // The order counts: part stems in score order, then the return, named after the rack's id 4
    // and its own label.
    EXPECT_THAT(*written, ::testing::ElementsAre(folder / "X - Horn.wav", folder / "X - Tuba.wav",
                                                 folder / "X - Rack 4 - Room.wav"));
    EXPECT_GT(wav_peak(folder / "X - Horn.wav"), 0.01);
    // The same inputs without stems must also give one audible mix, which takes the other path
    // through the export.
    ASSERT_TRUE(write_export_cancellable(inputs, ExportFormat::Wav, {}, folder / "mix.wav", nullptr));
    EXPECT_GT(wav_peak(folder / "mix.wav"), 0.01);
}

#endif

}  // namespace
}  // namespace quova_app_export
