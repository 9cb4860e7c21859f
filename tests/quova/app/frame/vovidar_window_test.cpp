// Where the detached assistant window may open again, and when its transcript is measured again.
#include "quova/app/frame/vovidar_window.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quova_app_frame
