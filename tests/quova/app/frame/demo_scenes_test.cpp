// The demonstration scenes that screenshots start in, as start-up arranges them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/view_state.h"

namespace quova_app_frame {
namespace {

namespace fs = std::filesystem;
namespace panels = quova_app_shell::panels;

constexpr const char* kSceneVariables[] = {"QUOVA_SCREENSHOT",
                                           "QUOVA_SCREENSHOT_RACK_SCENE",
                                           "QUOVA_SCREENSHOT_RACK_PLUGIN",
                                           "QUOVA_SCREENSHOT_RACK_CATALOG",
                                           "QUOVA_SCREENSHOT_BANK_SCENE",
                                           "QUOVA_WINDOW_SIZE",
                                           "QUOVA_ABC",
                                           "QUOVA_MUSICXML"};

class DemoScenes : public ::testing::Test {
  protected:
    fs::path folder;

    void SetUp() override {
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
    ASSERT_EQ(app->managers->catalog.size(), 1u);
    const auto& fixture = app->managers->catalog.front();
    EXPECT_EQ(fixture.name, "Symphonic Multi");
    EXPECT_EQ(fixture.path, "/rack-review/SymphonicMulti.vst3");
    EXPECT_EQ(fixture.uid, "0123456789ABCDEFFEDCBA9876543210");
    EXPECT_EQ(fixture.category, "Instrument|Synth");
    EXPECT_EQ(fixture.capabilities.audio_outputs.size(), 4u);
    EXPECT_EQ(app->settings->plugin_preferences, quova_app_catalog::PluginPreferences{});
    EXPECT_TRUE(app->view->instruments.open);
}

TEST_F(DemoScenes, TheRackDialogSceneOfAPluginFindsNoneInAnEmptyCatalog) {
    ::setenv("QUOVA_SCREENSHOT", "1", 1);
    ::setenv("QUOVA_SCREENSHOT_RACK_SCENE", "dialog", 1);
    ::setenv("QUOVA_SCREENSHOT_RACK_PLUGIN", "/rack-review/SymphonicMulti.vst3", 1);
    ::setenv("QUOVA_SCREENSHOT_RACK_CATALOG", (folder / "missing-catalog.json").c_str(), 1);
    auto app = make_native_app();
    EXPECT_TRUE(app->managers->catalog.empty());
}

TEST_F(DemoScenes, TheMixerSceneShowsTheMixerAndOnlyItsExactNameSelectsIt) {
    ::setenv("QUOVA_SCREENSHOT", "", 1);
    ::setenv("QUOVA_SCREENSHOT_RACK_SCENE", "Mixer", 1);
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

TEST(WindowHeight, IsTheNumberAfterTheFirstCross) {
    EXPECT_EQ(parse_window_height("1200x600"), 600.0f);
    EXPECT_EQ(parse_window_height("1200X 620 "), 620.0f);
    EXPECT_EQ(parse_window_height("1200"), std::nullopt);
    EXPECT_EQ(parse_window_height("1200xtall"), std::nullopt);
}

}  // namespace
}  // namespace quova_app_frame
