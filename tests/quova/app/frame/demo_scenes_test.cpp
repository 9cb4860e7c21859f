// The demonstration scenes that screenshots start in, as start-up arranges them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <chrono>
#include <thread>

#include "quova/app/racks/rack_validation.h"

#include "quova/app/assistant/outcome_text.h"
#include "quova/app/control/assistant/assistant_state.h"
#include "quova/app/frame/assistant_join.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/instruments_windows.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/playback_steps.h"
#include "quova/app/frame/plugin_work.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/view_state.h"

namespace quova_app_frame {
namespace {

namespace fs = std::filesystem;
namespace panels = quova_app_shell::panels;

// Cleared both before and after each test, so a scene chosen by one test, or by the shell that
// runs the program, does not leak into another. A test that sets a further scene variable needs it
// listed here.
constexpr const char* kSceneVariables[] = {"QUOVA_SCREENSHOT",
                                           "QUOVA_DEBUG_CHAT",
                                           "QUOVA_SCREENSHOT_RACK_SCENE",
                                           "QUOVA_SCREENSHOT_RACK_PLUGIN",
                                           "QUOVA_SCREENSHOT_RACK_CATALOG",
                                           "QUOVA_SCREENSHOT_BANK_SCENE",
                                           "QUOVA_WINDOW_SIZE",
                                           "QUOVA_ABC",
                                           "QUOVA_MUSICXML"};

// Unlike a fixture that makes the application in SetUp, this one only prepares the environment.
// Each test sets its scene variables first and then calls make_native_app itself, since the scene
// is arranged during that call.
class DemoScenes : public ::testing::Test {
  protected:
    fs::path folder;

    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // folder is read back from the same string afterwards.
        std::string pattern = (fs::temp_directory_path() / "quova-demo-scenes-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        for (const char* name : kSceneVariables)
            ::unsetenv(name);
    }
    void TearDown() override {
        for (const char* name : kSceneVariables)
            ::unsetenv(name);
        fs::remove_all(folder);
    }
};

TEST_F(DemoScenes, TheRackDialogSceneOffersItsFixtureInstrumentWithoutPreferences) {
    ::setenv("QUOVA_SCREENSHOT", "", 1);
    ::setenv("QUOVA_SCREENSHOT_RACK_SCENE", "dialog", 1);
    auto app = make_native_app();
    // Asserted because front() below needs an entry.
    ASSERT_EQ(app->managers->catalog.size(), 1u);
    const auto& fixture = app->managers->catalog.front();
    EXPECT_EQ(fixture.name, "Symphonic Multi");
    EXPECT_EQ(fixture.path, "/rack-review/SymphonicMulti.vst3");
    EXPECT_EQ(fixture.uid, "0123456789ABCDEFFEDCBA9876543210");
    EXPECT_EQ(fixture.category, "Instrument|Synth");
    EXPECT_EQ(fixture.capabilities.audio_outputs.size(), 4u);
    // The preferences still equal a default-constructed value, so the scene offers its instrument
    // without recording anything in them.
    EXPECT_EQ(app->settings->plugin_preferences, quova_app_catalog::PluginPreferences{});
    EXPECT_TRUE(app->view->instruments.open);
}

TEST_F(DemoScenes, TheRackDialogSceneOfAPluginFindsNoneInAnEmptyCatalog) {
    ::setenv("QUOVA_SCREENSHOT", "1", 1);
    ::setenv("QUOVA_SCREENSHOT_RACK_SCENE", "dialog", 1);
    ::setenv("QUOVA_SCREENSHOT_RACK_PLUGIN", "/rack-review/SymphonicMulti.vst3", 1);
    ::setenv("QUOVA_SCREENSHOT_RACK_CATALOG", (folder / "missing-catalog.json").c_str(), 1);
    // The plugin path is the one the fixture instrument has in the test above, but the catalog
    // variable names a file that was not created. The catalog must stay empty, with no fixture put
    // in its place.
    auto app = make_native_app();
    EXPECT_TRUE(app->managers->catalog.empty());
}

TEST_F(DemoScenes, TheMixerSceneShowsTheMixerAndOnlyItsExactNameSelectsIt) {
    ::setenv("QUOVA_SCREENSHOT", "", 1);
    ::setenv("QUOVA_SCREENSHOT_RACK_SCENE", "Mixer", 1);
    // The capital M must not match. The application made here is a temporary that is released at
    // the end of this statement, before the variables change for the second start.
    EXPECT_FALSE(make_native_app()->view->rack_scene_pending);

    ::setenv("QUOVA_SCREENSHOT_RACK_SCENE", "mixer", 1);
    ::setenv("QUOVA_WINDOW_SIZE", "1200x600", 1);
    auto app = make_native_app();
    EXPECT_TRUE(app->view->rack_scene_pending);
    EXPECT_TRUE(panels::panel_visibility(app->view->tree).mixer);
}

TEST_F(DemoScenes, TheBankSceneOpensOnTheStudioWithItsOwnCatalog) {
    ::setenv("QUOVA_SCREENSHOT", "", 1);
    ::setenv("QUOVA_SCREENSHOT_BANK_SCENE", "", 1);
    auto app = make_native_app();
    EXPECT_EQ(app->view->shell.center_view, panels::CenterView::Studio);
    EXPECT_FALSE(app->managers->catalog.empty());
    EXPECT_FALSE(app->view->shell.racks->empty());
}

// The demonstration's proposal puts the Solo part it reports having added, and the piano that plays on its own
// instrument, into the scene's first bank; applying it changes the wiring it describes.
TEST_F(DemoScenes, TheWiringDemonstrationsProposalAppliesToTheBankItNames) {
    ::setenv("QUOVA_DEBUG_CHAT", "wiring", 1);
    auto app = make_native_app();
    // A reference, so the checks and the loop below see the proposal and the entries as the
    // application changes them.
    auto& vovidar = app->assistant->vovidar;
    ASSERT_TRUE(vovidar.wiring_proposal);
    ASSERT_EQ(vovidar.wiring_proposal->changes.size(), 2u);
    EXPECT_FALSE(app->view->shell.racks->empty());
    // validate_racks returns a collection of findings. An empty one shows that the racks are sound
    // before the proposal touches them.
    EXPECT_TRUE(quova_app_racks::validate_racks(*app->view->shell.racks).empty());

    quova_app_assistant::AssistantRequests accept;
    accept.apply_wiring_proposal = true;
    // An accepted proposal is cleared from the state by this call, and one still present means it
    // was refused. This settles only the acceptance, as the wiring itself finishes during the
    // ticks below.
    apply_assistant_requests(*app, std::move(accept));
    ASSERT_FALSE(vovidar.wiring_proposal) << "the proposal was refused";
    std::string outcome;
    // The banks' instruments are not installed, so the queued operations wait out their loads first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    // No event loop runs in this test, so each pass ticks playback, the audio managers, the rack
    // edit and the wiring by hand, then drains the assistant's events. The loop ends once the
    // newest entry is a wiring outcome. At the deadline the text is still empty, so the checks
    // below fail and the test does not hang.
    while (outcome.empty() && std::chrono::steady_clock::now() < deadline) {
        tick_playback(*app);
        tick_audio_managers(*app);
        tick_rack_edit(*app);
        tick_wiring(*app);
        drain_vovidar_events(*app);
        const auto& entries = vovidar.entries();
        if (const auto* last = std::get_if<quova_app_assistant::Outcome>(&entries.back());
            last && std::holds_alternative<quova_app_assistant::outcome::Wiring>(last->outcome))
            outcome = quova_app_assistant::display_text(last->outcome);
        // A short pause leaves time for background work between passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(outcome.starts_with("Wiring applied:")) << outcome;
    EXPECT_NE(outcome.find("Solo"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("Piano"), std::string::npos) << outcome;
}

// Either case of the cross is accepted, and so are spaces around the number: "1200X 620 " gives
// 620. Without a cross, or with something other than a number after it, there is no height.
TEST(WindowHeight, IsTheNumberAfterTheFirstCross) {
    EXPECT_EQ(parse_window_height("1200x600"), 600.0f);
    EXPECT_EQ(parse_window_height("1200X 620 "), 620.0f);
    EXPECT_EQ(parse_window_height("1200"), std::nullopt);
    EXPECT_EQ(parse_window_height("1200xtall"), std::nullopt);
}

}  // namespace
}  // namespace quova_app_frame
