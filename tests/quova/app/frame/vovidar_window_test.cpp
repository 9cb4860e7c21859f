// Where the detached assistant window may open again, and when its transcript is measured again.
#include "quova/app/frame/vovidar_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/desktop.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/shell/layout_file.h"

namespace quova_app_frame {
namespace {

using quova_app_shell::panels::WindowRect;

TEST(VovidarWindow, ASavedPlaceIsUsedOnlyWhileItOverlapsAScreen) {
    const std::vector<WindowRect> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const std::pair<WindowRect, bool> cases[] = {
        {{100, 100, 440, 760}, true},    {{2000, 50, 440, 760}, true},  // on the second screen
        {{1900, 0, 440, 760}, true},                                    // across both
        {{3200, 0, 440, 760}, false},                                   // starts where the second screen ends
        {{-440, 0, 440, 760}, false},                                   // ends where the first begins
        {{4000, 2000, 440, 760}, false},                                // a screen that was unplugged
    };
    for (const auto& [saved, used] : cases)
        EXPECT_EQ(on_some_screen(saved, screens).has_value(), used) << saved.x << "," << saved.y;
    EXPECT_FALSE(on_some_screen({0, 0, 440, 760}, {}));
}

TEST(VovidarWindow, TheLayoutKeyCountsHalfPointsOfTheLogicalWidth) {
    EXPECT_EQ(layout_width_key(880, 2.0), 880u);
    EXPECT_EQ(layout_width_key(881, 2.0), 881u);
    EXPECT_EQ(layout_width_key(440, 1.0), 880u);
    EXPECT_EQ(layout_width_key(0, 1.0), 0u);
    EXPECT_EQ(layout_width_key(660, 1.5), 880u);  // the same width at another scale keeps its key
}

// Detaching and docking both write the pane layout, so the next start opens the assistant where it was left.
TEST(VovidarWindow, DetachingAndDockingTheAssistantSaveThePaneLayout) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    const auto folder = std::filesystem::temp_directory_path() / ("quova-detach-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::unsetenv("QUOVA_DETACH_VOVIDAR");
    ::unsetenv("QUOVA_SCREENSHOT");
    ::unsetenv("QUOVA_SCREENSHOT_VOVIDAR");
    auto desktop = platform::open_sdl_desktop();
    ASSERT_TRUE(desktop) << desktop.error().text;
    {
        auto app = make_native_app();
        app->loop->desktop = desktop->get();
        resumed(*app);
        ASSERT_TRUE(app->gpu) << app->loop->failure.value_or("");

        toggle_vovidar_detached(*app);
        ASSERT_TRUE(app->view->chrome.vovidar_detached);
        EXPECT_TRUE(quova_app_shell::panels::load_layout().chrome.vovidar_detached);

        toggle_vovidar_detached(*app);
        const auto docked = quova_app_shell::panels::load_layout();
        EXPECT_FALSE(docked.chrome.vovidar_detached);
        EXPECT_TRUE(docked.chrome.vovidar_window_rect) << "the window's place is kept for the next detach";
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quova_app_frame
