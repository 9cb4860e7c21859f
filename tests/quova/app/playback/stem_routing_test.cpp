/*
 * Checks how score text, a piano bundle on disk and a musician's assignments together decide which
 * plug-in plays a part, and how a stem's MIDI bytes become events placed on audio frames. The
 * routing tests lay a scratch bundle with BundleFolder, resolve the same three-part score against
 * it and read the target slots by part index. The bundle is found through environment variables,
 * which belong to the whole process, so a BundleFolder has to be alive while routing is resolved,
 * and two such tests must not run at once in one process.
 */
#include "quova/app/playback/stem_routing.h"

#include "quova/app/playback/assignment_routing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/midi_file.h"
#include "quova/audio/external_instrument.h"

namespace {

using namespace quova_app_playback;

TEST(ExtractTagText, FindsTheWholeTagNameAndTrimsItsText) {
    struct Case {
        std::string_view text;
        std::string_view tag;
        std::optional<std::string> expected;
    };
    // The name must match whole: part-names and part-namex are passed over. A self-closing tag
    // counts as an opening one, so the third text runs from behind it to the first closing tag and
    // takes in the second opening tag. Entities stay as written, and a tag that never closes gives
    // nullopt instead of the rest of the text.
    const std::vector<Case> cases = {
        {"<part-names>x</part-names><part-name>  Grand Piano \n</part-name>", "part-name", "Grand Piano"},
        {"<part-name print-object=\"no\">Oboe</part-name>", "part-name", "Oboe"},
        {"<part-name/><part-name>Horn</part-name>", "part-name", "<part-name>Horn"},
        {"<part-name>Tuba", "part-name", std::nullopt},
        {"<part-name", "part-name", std::nullopt},
        {"<part-namex>Tuba</part-namex>", "part-name", std::nullopt},
        {"<part-name>&amp;</part-name>", "part-name", "&amp;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract_tag_text(c.text, c.tag), c.expected) << c.text;
    }
}

// Part 1 is a piano only by its instrument name, written partly in capitals, and part 2 only by
// its part name, so both ways of recognising one are covered. Part 0 is the flute that must stay
// without a target.
constexpr std::string_view kPianoAndFlute = R"(<score-partwise><part-list>
  <score-part id="P1"><part-name>Flute</part-name></score-part>
  <score-part id="P2"><part-name>Solo</part-name><score-instrument id="I1"><instrument-name>Acoustic PIANO</instrument-name></score-instrument></score-part>
  <score-part id="P3"><part-name>Piano</part-name></score-part>
</part-list></score-partwise>)";

/// A bundle of the built-in piano in a scratch folder for one test: named by QUOVA_VST_BUNDLE, or laid where the
/// application looks without it, in the settings folder that XDG_CONFIG_HOME names.
struct BundleFolder {
    enum class Where { Variable, SettingsFolder };

    Where where;
    std::filesystem::path root;
    std::filesystem::path path;
    // The value XDG_CONFIG_HOME had before the test. Empty means it was not set, in which case the
    // destructor unsets it instead of restoring it.
    std::optional<std::string> config_home;

    explicit BundleFolder(bool complete, Where where_ = Where::Variable) : where(where_) {
        // mkdtemp writes the chosen name over the X's, so it needs a mutable buffer of our own.
        std::string scratch = (std::filesystem::temp_directory_path() / "quova-vst-bundle-XXXXXX").native();
        root = ::mkdtemp(scratch.data());
        path = where == Where::Variable ? root : root / "quova" / "vst-bundle";
        // The plug-in folder is made in both cases, so an incomplete bundle differs from a
        // complete one only by its missing library files.
        std::filesystem::create_directories(path / "plugins/sfizz.vst3");
        if (complete) {
            for (const auto& library : quova_audio::external_instrument::default_free_vst_bundle().libraries) {
                std::filesystem::create_directories((path / library.path).parent_path());
                std::ofstream(path / library.path) << "<region>";
            }
        }
        if (where == Where::Variable) {
            ::setenv("QUOVA_VST_BUNDLE", path.c_str(), 1);
        } else {
            // The old value is copied into a string before setenv, because the pointer from getenv
            // may no longer hold once the variable changes. QUOVA_VST_BUNDLE is then unset, so
            // that only the settings folder can lead to the bundle.
            if (const char* old = std::getenv("XDG_CONFIG_HOME"))
                config_home = old;
            ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
            ::unsetenv("QUOVA_VST_BUNDLE");
        }
    }
    ~BundleFolder() {
        ::unsetenv("QUOVA_VST_BUNDLE");
        if (config_home)
            ::setenv("XDG_CONFIG_HOME", config_home->c_str(), 1);
        else if (where == Where::SettingsFolder)
            ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(root);
    }
};

TEST(StemVstRouting, PianoPartsGetTheBuiltInPianoWhenItsBundleIsComplete) {
    BundleFolder bundle(true);
    auto routing = resolve_stem_vst_routing(kPianoAndFlute, TempoContext{}, {}, {}, 3);
    ASSERT_TRUE(routing);
    ASSERT_EQ(routing->targets.size(), 3u);
    EXPECT_FALSE(routing->targets[0]);
    // Slots follow the order of the part list: 1 is the Solo part and 2 the part named Piano.
    for (std::size_t part : {1u, 2u}) {
        ASSERT_TRUE(routing->targets[part]);
        const PartRenderTarget& t = *routing->targets[part];
        EXPECT_EQ(t.plugin_path, bundle.path / "plugins/sfizz.vst3");
        EXPECT_TRUE(t.class_id.empty());
        EXPECT_TRUE(t.default_instrument);
        EXPECT_FALSE(t.assigned || t.plays_live || t.frozen_pcm);
        std::string sfz = (bundle.path / "samples/SalamanderGrandPiano/Salamander Grand Piano V3.sfz").native();
        // The built-in piano is chosen by its state alone: the blob is made from the bytes of the
        // sfz file's path, so it changes with the folder the bundle lies in.
        EXPECT_EQ(t.state, quova_audio::external_instrument::sfizz_state_blob(
                               std::span(reinterpret_cast<const std::uint8_t*>(sfz.data()), sfz.size())));
    }
}

TEST(StemVstRouting, WithoutTheVariableTheBundleIsLookedForInTheSettingsFolder) {
    BundleFolder bundle(true, BundleFolder::Where::SettingsFolder);
    EXPECT_EQ(vst_bundle_folder(), bundle.path);
    auto routing = resolve_stem_vst_routing(kPianoAndFlute, TempoContext{}, {}, {}, 3);
    ASSERT_TRUE(routing && routing->targets[1]);
    EXPECT_EQ(routing->targets[1]->plugin_path, bundle.path / "plugins/sfizz.vst3");
}

TEST(StemVstRouting, WithoutACompleteBundleOnlyAssignedPartsGetTargets) {
    BundleFolder bundle(false);
    // When no part would get a target the whole result is empty, not a list of three empty slots.
    EXPECT_FALSE(resolve_stem_vst_routing(kPianoAndFlute, TempoContext{}, {}, {}, 3));

    std::vector<std::optional<quova_app_racks::PartInstrument>> assigned(3);
    assigned[2] = quova_app_racks::PartInstrument{"UID", "/plugins/Strings.vst3",
                                                  quova_app_racks::SharedPluginState({7}), nullptr};
    // The list is shorter than the score on purpose: part 2 lies past its end and must count as
    // not frozen.
    std::vector<std::optional<quova_audio::shared_pcm::SharedPcm>> frozen(1);
    auto routing = resolve_stem_vst_routing(kPianoAndFlute, TempoContext{}, assigned, frozen, 3);
    ASSERT_TRUE(routing);
    // Part 1 is a piano, but an assignment to part 2 does not bring the built-in piano back for
    // it.
    EXPECT_FALSE(routing->targets[1]);
    ASSERT_TRUE(routing->targets[2]);
    EXPECT_EQ(routing->targets[2]->class_id, "UID");
    EXPECT_EQ(routing->targets[2]->state, std::vector<std::uint8_t>{7});
    EXPECT_TRUE(routing->targets[2]->assigned && routing->targets[2]->plays_live);
}

TEST(StemVstRouting, OnlyAnAssignedInstrumentOrTheBuiltInPianoCallsForTheRealTimeEngine) {
    // Keeps the built-in piano out of the first two checks, so their answers depend on the
    // assignments alone.
    BundleFolder incomplete(false);
    std::vector<std::optional<quova_app_racks::PartInstrument>> none(3);
    EXPECT_FALSE(assignments_would_build_realtime(kPianoAndFlute, none));
    auto assigned = none;
    assigned[0] = quova_app_racks::PartInstrument{"UID", "/plugins/Strings.vst3", {}, nullptr};
    EXPECT_TRUE(assignments_would_build_realtime(kPianoAndFlute, assigned));
    {
        // This folder takes over QUOVA_VST_BUNDLE and its destructor unsets it, so checks that
        // rely on the incomplete folder have to come before this block.
        BundleFolder complete(true);
        EXPECT_TRUE(assignments_would_build_realtime(kPianoAndFlute, none)) << "the piano parts get the built-in piano";
    }
}

TEST(StemVstRouting, AnAssignedPianoKeepsItsInstrumentAndAFrozenPartDoesNotPlayLive) {
    BundleFolder bundle(true);
    std::vector<std::optional<quova_app_racks::PartInstrument>> assigned(3);
    assigned[2] = quova_app_racks::PartInstrument{"UID", "/plugins/Keys.vst3", {}, nullptr};
    std::vector<std::optional<quova_audio::shared_pcm::SharedPcm>> frozen(3);
    // Four samples are enough: routing only has to see that the part has a recording, which then
    // plays in place of the live instrument while the plug-in path is still kept.
    frozen[2] = quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(4, 0.5f));
    auto routing = resolve_stem_vst_routing(kPianoAndFlute, TempoContext{}, assigned, frozen, 3);
    ASSERT_TRUE(routing && routing->targets[2]);
    EXPECT_EQ(routing->targets[2]->plugin_path, "/plugins/Keys.vst3");
    EXPECT_TRUE(routing->targets[2]->frozen_pcm);
    EXPECT_FALSE(routing->targets[2]->plays_live);
    EXPECT_TRUE(routing->targets[1] && routing->targets[1]->default_instrument);
}

TEST(StemVstRouting, APartListThatNeverClosesGetsNoPianos) {
    BundleFolder bundle(true);
    std::string open_list(kPianoAndFlute);
    // The closing tag is 12 characters long, so just the tag goes and the piano names stay in the
    // text. Without assignments nothing is left to route, hence the empty result.
    open_list.erase(open_list.find("</part-list>"), 12);
    EXPECT_FALSE(resolve_stem_vst_routing(open_list, TempoContext{}, {}, {}, 3));
}

TEST(FramedStemEvents, FramesAStemAndSaysWhyOneCannotBeRead) {
    base::MidiFile file;
    file.tracks.push_back({{{0, base::NoteOn{0, 60, 100}}, {480, base::NoteOff{0, 60, 0}}}});
    auto framed = framed_stem_events(*base::write_midi_file(file), 48'000);
    ASSERT_TRUE(framed);
    // The file carries no tempo, so the MIDI default of 500,000 microseconds per quarter holds.
    // The note lasts 480 ticks, one quarter or half a second, and 0.5 × 48,000 gives frame 24,000,
    // where the note-off falls and the stem ends.
    EXPECT_EQ(framed->frames, 24'000u);
    ASSERT_EQ(framed->events.size(), 2u);
    EXPECT_EQ(framed->events.notes()[1].frame, 24'000u);

    std::vector<std::uint8_t> garbage{1, 2, 3};
    auto bad = framed_stem_events(garbage, 48'000);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("SMF parse error: ")) << bad.error();
}

}  // namespace
