// Preset loads in the whole application: a chosen preset file reaches the part's instrument as its state and is
// recorded as the rack's preset; loads that cannot apply are refused in words.
#include "quova/app/frame/preset_loads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/audio/manual_output.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/frame_step.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/plugin_work.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/presets/preset_files.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/rack_presets.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/shell/track_controls.h"

namespace quova_app_frame {
namespace {

namespace fs = std::filesystem;
namespace presets = quova_app_presets;
using namespace std::chrono_literals;

// Each voice has four quarter notes, exactly one 4/4 bar. The two voices become parts 0 and 1, and
// the tests depend on those indices.
constexpr std::string_view kDuet =
    "X:1\nT:Duet\nM:4/4\nL:1/4\nK:C\nV:1 name=\"Synth\"\nV:2 name=\"Piano\"\n"
    "[V:1] c d e f|\n[V:2] C, E, G, C|\n";

// Every test gets a fresh application with no window and a manual audio host. Nothing advances by
// itself on the application's side: a test starts a load, then runs frames until the list of loads
// is empty, and reads the result from the shell and the browser.
class PresetLoads : public ::testing::Test {
  protected:
    fs::path folder;
    fs::path home;
    std::shared_ptr<platform_audio::AudioHost> previous_host;
    std::unique_ptr<NativeApp> app;

    void SetUp() override {
        char pattern[] = "/tmp/quova-preset-loads-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array, and the
        // folder is taken from it only afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        // The program's own home folder, where the installed presets are looked for.
        const char* home_variable = std::getenv("HOME");
        // Building a path from a null pointer is undefined, so a missing HOME ends the set-up here
        // and leaves home empty, which TearDown checks for.
        ASSERT_NE(home_variable, nullptr);
        // TearDown deletes .vst3 below this folder, so these tests must run under the private HOME
        // that the global test environment sets, not under a user's own.
        home = home_variable;
        ::unsetenv("QUOVA_ABC");
        ::unsetenv("QUOVA_MUSICXML");
        ::unsetenv("QUOVA_SCREENSHOT");
        // The manual host has to be the default before the application is made. The call hands
        // back the host it replaced, which TearDown puts back.
        previous_host = platform_audio::install_default_host(
            std::make_shared<platform_audio::ManualAudioHost>(std::vector{platform_audio::ManualDeviceSpec{}}));
        app = make_native_app();
        quova_app_shell::set_source_text(shell(), std::string(kDuet));
        quova_app_shell::NativeShellAction apply;
        // Setting the source text compiles nothing by itself; this action asks for it, and the
        // parts appear some frames later.
        apply.apply_source_requested = true;
        apply_shell_action(*app, std::move(apply));
        ASSERT_TRUE(frames_until([&] { return shell().parts.size() == 2; }));
        // The compiled document is installed over a few more frames; the instrument goes in after it.
        ASSERT_TRUE(frames_until([&] { return !app->documents->apply_pending; }));
        // No condition is left to wait for here, so a fixed number of frames is run as a margin.
        for (int i = 0; i < 20; ++i)
            frame();
        // Only part 0 gets an instrument, and its state starts empty. The refusal test needs part
        // 1 to stay without one, and the empty state lets a test tell a load that took effect from
        // one that did not.
        ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(
            shell(), 0,
            quova_app_racks::PartInstrument{
                std::string(presets::testing::synth_class), folder / "Synth.vst3", {}, nullptr}));
    }
    // The application goes first, while the manual host and its folder still exist.
    void TearDown() override {
        app.reset();
        platform_audio::install_default_host(previous_host);
        fs::remove_all(folder);
        // With an empty home the path would be a plain relative .vst3, and the removal would hit
        // the working directory.
        if (!home.empty())
            fs::remove_all(home / ".vst3");
    }
    quova_app_shell::ShellState& shell() { return app->view->shell; }
    auto& browser() { return app->presets->browser; }

    void frame() {
        app->support->retirement->poll();
        poll_document_jobs(*app);
        tick_audio(*app);
    }
    // A frame runs before the first check, so even a condition that already holds costs one frame.
    // The sleep gives background threads time to finish; 3000 rounds of 1 ms wait at least three
    // seconds before giving up with false.
    template <class Done>
    bool frames_until(Done done, int limit = 3000) {
        for (int i = 0; i < limit; ++i) {
            frame();
            if (done())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // The file name is fixed, so a second call in the same test overwrites the first file. The
    // text passed in becomes the Comp chunk, which is what later shows up as the instrument's
    // state. The temporary stream closes at the end of its statement, so the file is complete on
    // return.
    fs::path preset_file(std::string_view comp) {
        const auto path = folder / "Warm Pad.vstpreset";
        std::ofstream(path, std::ios::binary)
            << presets::testing::vst3_preset(presets::testing::synth_class, {{"Comp", std::string(comp)}});
        return path;
    }
    // The name is "Warm Pad" whatever file is passed, and notices quote this name rather than the
    // file's. The final false marks the load as chosen, not curated.
    presets::PresetLoadRequest file_request(const fs::path& path, std::size_t part = 0) {
        return {"Warm Pad", {"Pads"}, presets::PresetFile{path}, part, false};
    }
};

TEST_F(PresetLoads, AChosenPresetFileBecomesThePartsStateAndItsRecordedPreset) {
    const auto path = preset_file("pad!");
    // No frame has run when the next two checks are made, so they show that the browser reports
    // the load from the moment it is requested.
    begin_preset_load(*app, file_request(path));
    EXPECT_EQ(browser().loading, "Warm Pad");
    ASSERT_EQ(browser().pending_loads.size(), 1U);
    // The list also empties when a load fails, so the notice and the state have to be checked
    // separately.
    ASSERT_TRUE(frames_until([&] { return app->presets->loads.empty(); }));
    EXPECT_FALSE(browser().loading);
    EXPECT_FALSE(browser().notice) << *browser().notice;
    const auto& assigned = (*shell().part_instruments)[0];
    ASSERT_TRUE(assigned);
    const auto bytes = assigned->state.bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "pad!");
    const auto recorded = quova_app_shell::part_rack_preset(shell(), 0);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->preset.name, "Warm Pad");
    EXPECT_EQ(recorded->preset.folders, std::vector<std::string>{"Pads"});
    EXPECT_FALSE(recorded->modified);
}

TEST_F(PresetLoads, LoadsThatCannotApplyAreRefusedInWords) {
    const auto path = preset_file("pad!");
    // A part without an instrument plug-in.
    begin_preset_load(*app, file_request(path, 1));
    EXPECT_EQ(browser().notice, "This track has no instrument plug-in to load a preset into.");
    // A frozen part.
    quova_app_shell::set_part_frozen(shell(), 0, true);
    // This refusal and the one before it come straight from the call, without a frame.
    begin_preset_load(*app, file_request(path));
    EXPECT_EQ(browser().notice, "Unfreeze this track to load a preset.");
    // Left frozen, the part would refuse the next load for the wrong reason.
    quova_app_shell::set_part_frozen(shell(), 0, false);
    // A file that is not a preset of this plug-in fails when it has been read.
    const auto other = folder / "Other.vstpreset";
    std::ofstream(other, std::ios::binary)
        << presets::testing::vst3_preset("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", {{"Comp", "x"}});
    begin_preset_load(*app, file_request(other));
    // The request itself is accepted, since the class id inside the file is compared only after
    // reading.
    EXPECT_TRUE(app->presets->browser.loading);
    ASSERT_TRUE(frames_until([&] { return app->presets->loads.empty(); }));
    EXPECT_EQ(browser().notice, "Could not load Warm Pad: the preset belongs to another plug-in");
    EXPECT_FALSE(browser().loading);
    // After three refusals the part still has the empty state from SetUp.
    EXPECT_TRUE((*shell().part_instruments)[0]->state.bytes().empty());
}

TEST_F(PresetLoads, ACuratedLoadNeverReplacesAStateAndTheNewestRequestForAPartWins) {
    const auto first = preset_file("one");
    auto curated = file_request(first);
    curated.curated = true;
    begin_preset_load(*app, curated);
    auto chosen = file_request(first);
    chosen.name = "Chosen";
    begin_preset_load(*app, chosen);
    // Both requests name part 0 and no frame ran between them, so the second replaces the first
    // while it is still waiting.
    ASSERT_EQ(app->presets->loads.size(), 1U);
    EXPECT_FALSE(app->presets->loads.front().request.curated);
    ASSERT_TRUE(frames_until([&] { return app->presets->loads.empty(); }));
    // The instrument has a sound now: a curated default is dropped without a word.
    browser().notice.reset();
    // Part 0 now holds the state "one". The notice was cleared just before, so one found below
    // could only come from this call.
    begin_preset_load(*app, curated);
    EXPECT_TRUE(app->presets->loads.empty());
    EXPECT_FALSE(browser().notice);
}

TEST_F(PresetLoads, ANewAssignmentOfACuratedProductLoadsItsInstalledDefault) {
    // The id is in lower case here and in upper case for the preset file, so the load must match
    // the two regardless of case.
    constexpr std::string_view grand = "82b1ba7f65394ae1a7e1be7deeae58bb";
    // Of this path only the folders below the product's own are recorded, here "02 Model D" and
    // "Player"; the preset's name is the file name without its extension.
    const auto player =
        home / ".vst3" / "presets" / "Steinberg Media Technologies" / "The Grand 3" / "02 Model D" / "Player";
    fs::create_directories(player);
    std::ofstream(player / "Nicely EQed.vstpreset", std::ios::binary)
        << presets::testing::vst3_preset("82B1BA7F65394AE1A7E1BE7DEEAE58BB", {{"Comp", "eq!"}});
    apply_track_plugin_assignment(
        *app, 1, quova_app_racks::PartInstrument{std::string(grand), folder / "Grand.vst3", {}, nullptr});
    // The assignment queued the load itself; the test never calls begin_preset_load.
    ASSERT_EQ(app->presets->loads.size(), 1U);
    EXPECT_TRUE(app->presets->loads.front().request.curated);
    // A curated load works quietly: the browser shows nothing of it.
    EXPECT_FALSE(browser().loading);
    ASSERT_TRUE(frames_until([&] { return app->presets->loads.empty(); }));
    const auto bytes = (*shell().part_instruments)[1]->state.bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "eq!");
    const auto recorded = quova_app_shell::part_rack_preset(shell(), 1);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->preset.name, "Nicely EQed");
    EXPECT_EQ(recorded->preset.folders, (std::vector<std::string>{"02 Model D", "Player"}));
    // Another product gets no curated load.
    apply_track_plugin_assignment(*app, 0, std::nullopt);
    // Part 0 was emptied first, so this counts as a new assignment and not as an exchange of one
    // plug-in for another.
    apply_track_plugin_assignment(*app, 0,
                                  quova_app_racks::PartInstrument{
                                      std::string(presets::testing::synth_class), folder / "Other.vst3", {}, nullptr});
    EXPECT_TRUE(app->presets->loads.empty());
}

}  // namespace
}  // namespace quova_app_frame
