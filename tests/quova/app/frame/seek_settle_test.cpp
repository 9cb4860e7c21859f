/*
 * Exercises the end of a seek in two steps: seek_progress judges from the values passed to it
 * whether the seek has arrived, still waits or is given up, and settle_seeked_view then writes the
 * result into the shell state. The first is checked through a table of cases with made-up
 * instants, the second on a fresh shell for each of the two views.
 */
#include "quova/app/frame/seek_settle.h"

#include <gtest/gtest.h>

#include "quova/app/shell/state.h"

namespace {

using namespace quova_app_frame;
using namespace std::chrono_literals;
using quova_app_shell::panels::CenterView;

TEST(SeekSettle, EndsWhenTheEngineIsThereTheViewMovedOrTheDeadlinePassed) {
    using enum SeekProgress;
    // A made-up start instant keeps the deadline the same in every run. The cases without output
    // bound it: still waiting at start + 1s, given up at start + 2s.
    const auto start = std::chrono::steady_clock::time_point{} + 10s;
    const SeekedView studio{CenterView::Studio, 1, 120};
    // Half-way into a piece of 48,000 × 20 frames, so that one frame is 1 / 960,000 of it.
    const SeekSettle seek{start + kSeekSettleTime, 0.5, studio};
    const std::uint64_t length = 960'000;
    struct Case {
        const char* what;
        SeekedView view;
        std::optional<double> position;
        std::optional<std::uint64_t> length;
        std::chrono::steady_clock::time_point now;
        SeekProgress progress;
    };
    // Positions are fractions of the piece, so the tolerance in frames depends on the length:
    // 8,192 / 960,000 is about 0.0085. Exactly that distance counts as arrived, one frame more
    // does not. A changed scroll offset or view gives up at once, long before the deadline.
    const Case cases[] = {
        {"still on its way", studio, 0.1, length, start, Waiting},
        {"8,192 frames short", studio, 0.5 - 8192.0 / 960'000, length, start, Arrived},
        {"8,193 frames past", studio, 0.5 + 8193.0 / 960'000, length, start, Waiting},
        {"8,193 frames past at the deadline", studio, 0.5 + 8193.0 / 960'000, length, start + 2s, GivenUp},
        {"the user scrolled", {CenterView::Studio, 1, 300}, 0.1, length, start, GivenUp},
        {"the page view came to the front", {CenterView::Page, 1, 120}, 0.1, length, start, GivenUp},
        {"no output before the deadline", studio, std::nullopt, std::nullopt, start + 1s, Waiting},
        {"no output at the deadline", studio, std::nullopt, std::nullopt, start + 2s, GivenUp},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seek_progress(seek, c.view, c.position, c.length, c.now), c.progress) << c.what;
}

// The view the seek was made in follows playback again from there and shows where the music now is, even while
// stopped; the other view keeps its own state.
TEST(SeekSettle, TheSeekedViewFollowsAgainAndRevealsTheCursorOnce) {
    // The three flags start out true, so a flag that was cleared can be told from one left alone.
    for (const CenterView view : {CenterView::Page, CenterView::Studio}) {
        quova_app_shell::ShellState shell;
        shell.page_user_scrolled = true;
        shell.page_view_changed = true;
        shell.studio_follow_suspended = true;
        settle_seeked_view(shell, view);
        const bool page = view == CenterView::Page;
        EXPECT_EQ(shell.page_user_scrolled, !page);
        EXPECT_EQ(shell.page_view_changed, !page);
        EXPECT_EQ(shell.studio_follow_suspended, page);
        EXPECT_TRUE(shell.reveal_cursor_once);
        EXPECT_TRUE(shell.changed);
    }
}

}  // namespace
