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

}  // namespace
