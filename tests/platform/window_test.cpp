// What other processes learn of a window: its X11 id, so that plug-in editors can stay above it. Skipped
// without a display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop.h"

namespace {

TEST(Window, AnX11WindowNamesItsIdForOtherProcesses) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    auto desktop = platform::open_sdl_desktop();
    ASSERT_TRUE(desktop) << desktop.error().text;
    platform::WindowOptions o;
    o.width = 200;
    o.height = 100;
    o.visible = false;
    auto window = (*desktop)->open_window(o);
    ASSERT_TRUE(window) << window.error().text;
    const std::uint64_t id = (*window)->native_id();
    EXPECT_NE(id, 0u);
    // An XID is 29 bits wide.
    EXPECT_LT(id, std::uint64_t{1} << 29);
}

// A placement is in the window system's pixels; opened again from it, a window on a scaled display has the
// size it had rather than that many points.
TEST(Window, AWindowOpenedFromItsPlacementKeepsItsSizeOnAScaledDisplay) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    auto desktop = platform::open_sdl_desktop();
    ASSERT_TRUE(desktop) << desktop.error().text;
    platform::WindowOptions o;
    o.width = 200;
    o.height = 100;
    o.min_width = o.min_height = 50;
    o.pixels_per_point = 2;
    o.visible = false;
    auto first = (*desktop)->open_window(o);
    ASSERT_TRUE(first) << first.error().text;
    const auto placed = (*first)->placement();
    EXPECT_EQ(placed.width, 400);
    EXPECT_EQ(placed.height, 200);
    o.width = placed.width;
    o.height = placed.height;
    o.size_in_pixels = true;
    auto again = (*desktop)->open_window(o);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ((*again)->placement().width, placed.width);
    EXPECT_EQ((*again)->placement().height, placed.height);
}

}  // namespace
