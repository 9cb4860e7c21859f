/*
 * Checks the arithmetic behind the frame timing and the conditions under which a screenshot is
 * taken. The pacing cases feed refresh rates and intervals to pure functions and compare exact
 * nanoseconds or rates, with zero, absent and extreme inputs among them. The screenshot cases
 * cover the parsing of a frame count, the number of frames to wait and the readiness flags. The
 * wait depends on environment variables that are read once a process, so that case runs in child
 * processes.
 */
#include "quova/app/frame/frame_pacer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "quova/app/frame/gpu_state.h"

namespace {

using namespace quova_app_frame;
using std::chrono::nanoseconds;

// Rates are in thousandths of a hertz: 60000 gives 10^12 / 60000 = 16,666,666.7 ns, rounded to
// 16,666,667. Zero, no rate and 2,000,000 (2000 Hz) take the 60 Hz interval.
TEST(FramePacer, MonitorIntervalFallsBackTo60Hz) {
    EXPECT_EQ(interval_of_rate(60000), nanoseconds(16'666'667));
    EXPECT_EQ(interval_of_rate(120000), nanoseconds(8'333'333));
    EXPECT_EQ(interval_of_rate(0), nanoseconds(16'666'667));
    EXPECT_EQ(interval_of_rate(2'000'000), nanoseconds(16'666'667));
    EXPECT_EQ(interval_of_rate(std::nullopt), nanoseconds(16'666'667));
}

// The result is the interval times a whole count: 6 x 16,666,667 = 100,000,002 and 14 x 6,944,444
// = 97,222,216. An interval longer than 100 ms stays one frame, and zero gives 100 ms itself.
TEST(FramePacer, PollingTimerIsAWholeNumberOfFramesNear100ms) {
    struct Case {
        std::int64_t in, out;
    };
    for (Case c : {Case{16'666'667, 100'000'002}, Case{8'333'333, 99'999'996}, Case{6'944'444, 97'222'216},
                   Case{50'000'000, 100'000'000}, Case{200'000'000, 200'000'000}, Case{1, 100'000'000},
                   Case{1'000'000'000, 1'000'000'000}, Case{0, 100'000'000}})
        EXPECT_EQ(whole_frames(nanoseconds(c.in)), nanoseconds(c.out)) << c.in;
}

// Rates above 120 are divided by the smallest whole number that brings them to 120 or less: 165 /
// 2 = 82.5 and 360 / 3 = 120. Zero becomes 60.
TEST(FramePacer, TickRateIsDividedDownTo120Hz) {
    struct Case {
        double in, out;
    };
    for (Case c : {Case{60, 60}, Case{90, 90}, Case{120, 120}, Case{144, 72}, Case{165, 82.5}, Case{240, 120},
                   Case{360, 120}, Case{30, 30}, Case{0, 60}})
        EXPECT_DOUBLE_EQ(fixed_tick_rate(c.in), c.out) << c.in;
}

TEST(Screenshot, FrameCounts) {
    EXPECT_EQ(parse_frame_count("+5"), 5u);
    for (std::string_view bad : {"+", "abc", "-1", "99999999999", ""})
        EXPECT_EQ(parse_frame_count(bad), std::nullopt) << bad;
}

// The scene's choices are read once a process, so the case runs in a process of its own.
TEST(ScreenshotDeathTest, ABankSceneTooltipWaitsAsLongAsAForcedMenu) {
    // The threadsafe style starts the test binary anew for each statement, so both statements read
    // their own variables.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv("QUOVA_SCREENSHOT_FRAMES");
            ::setenv("QUOVA_SCREENSHOT", "", 1);
            ::setenv("QUOVA_SCREENSHOT_BANK_SCENE", "1", 1);
            ::setenv("QUOVA_SCREENSHOT_BANK_TOOLTIP", "0", 1);
            std::_Exit(screenshot_frame_target(screenshot_forces_popup()) == 30 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            ::unsetenv("QUOVA_SCREENSHOT_FRAMES");
            ::setenv("QUOVA_SCREENSHOT", "", 1);
            ::setenv("QUOVA_SCREENSHOT_BANK_SCENE", "1", 1);
            ::unsetenv("QUOVA_SCREENSHOT_BANK_TOOLTIP");
            std::_Exit(screenshot_frame_target(screenshot_forces_popup()) == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

// A page in flight or still pending blocks the capture whatever the lanes do, as the last case
// shows. Lanes block it only when they are wanted or due and not yet installed.
TEST(Screenshot, WaitsForTheFirstPublishedPageAndTheLanesItWasAskedFor) {
    struct Case {
        CaptureReadiness in;
        bool ready;
    };
    const Case cases[] = {
        {{}, true},
        {{.page_in_flight = true}, false},
        // The document has a score but the page view has not been asked for it yet.
        {{.page_pending = true}, false},
        {{.wait_for_lanes = true}, false},
        {{.wait_for_lanes = true, .lanes_installed = true}, true},
        // The studio in front waits for its lanes even when nobody asked.
        {{.studio_lanes_due = true}, false},
        {{.studio_lanes_due = true, .lanes_installed = true}, true},
        {{.page_pending = true, .studio_lanes_due = true, .lanes_installed = true}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenshot_frame_ready(c.in), c.ready)
            << c.in.page_in_flight << c.in.page_pending << c.in.wait_for_lanes << c.in.studio_lanes_due
            << c.in.lanes_installed;
}
