/*
 * Checks the decision taken before a window waits for events: redraw now, sleep until a given
 * time, or start or pause the display link. Each test fills a WaitInputs snapshot and hands it to
 * wait_step with a WaitTimers, which carries the poll time from one call to the next, so the order
 * of the calls within a test matters.
 */
#include "quova/app/frame/wait_step.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_app_frame;
using namespace std::chrono_literals;

WaitInputs idle_with_link() {
    WaitInputs in;
    in.now = WaitClock::time_point{} + 10s;
    in.interval = Nanos(16'666'667);
    in.has_display_link = true;
    return in;
}

TEST(WaitStep, AnIdleWindowSleepsUntilAnEvent) {
    WaitTimers t;
    WaitDecision d = wait_step(idle_with_link(), t);
    EXPECT_FALSE(d.redraw);
    EXPECT_FALSE(d.wait_until);
    EXPECT_FALSE(d.set_display_link_running);
}

TEST(WaitStep, TheToolkitsRepaintDeadlineIsTheOnlyWake) {
    WaitTimers t;
    WaitInputs in = idle_with_link();
    in.repaint_deadline = in.now + 5s;
    EXPECT_EQ(wait_step(in, t).wait_until, in.now + 5s);
    // A deadline 1 ms in the past gives a redraw, and the caller is told to clear it, or it would
    // be due again on the next call.
    in.repaint_deadline = in.now - 1ms;
    WaitDecision d = wait_step(in, t);
    EXPECT_TRUE(d.redraw);
    EXPECT_TRUE(d.clear_repaint_deadline);
}

TEST(WaitStep, PlayingRunsTheTickTimerWithoutOtherTimersAndStoppingPausesIt) {
    WaitTimers t;
    WaitInputs in = idle_with_link();
    in.playing = true;
    WaitDecision d = wait_step(in, t);
    EXPECT_EQ(d.set_display_link_running, true);
    EXPECT_FALSE(d.redraw);
    EXPECT_FALSE(d.wait_until);
    // The display link field reports changes only: with the link already running it stays empty.
    in.display_link_running = true;
    EXPECT_FALSE(wait_step(in, t).set_display_link_running);
    in.playing = false;
    EXPECT_EQ(wait_step(in, t).set_display_link_running, false);
}

TEST(WaitStep, BackgroundWorkIsPolledOnWholeFramesNear100ms) {
    WaitTimers t;
    WaitInputs in = idle_with_link();
    in.background_work = true;
    WaitDecision first = wait_step(in, t);
    EXPECT_TRUE(first.redraw);
    ASSERT_TRUE(t.poll);
    // Six frames of 16,666,667 ns make 100,000,002 ns, the whole number of frames nearest to 100
    // ms.
    EXPECT_EQ(*t.poll - in.now, std::chrono::duration_cast<WaitClock::duration>(Nanos(100'000'002)));
    in.now += 50ms;
    WaitDecision second = wait_step(in, t);
    EXPECT_FALSE(second.redraw);
    EXPECT_EQ(second.wait_until, t.poll);
    in.background_work = false;
    (void)wait_step(in, t);
    EXPECT_FALSE(t.poll);
}

TEST(WaitStep, WithoutATickTimerPlayingRedrawsEveryTime) {
    WaitTimers t;
    WaitInputs in = idle_with_link();
    in.has_display_link = false;
    in.playing = true;
    EXPECT_TRUE(wait_step(in, t).redraw);
    in.interval.reset();
    EXPECT_TRUE(wait_step(in, t).redraw);
}

}  // namespace
