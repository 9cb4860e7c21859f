#include "quova/app/frame/seek_settle.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_app_frame;
using namespace std::chrono_literals;
using quova_app_shell::panels::CenterView;

TEST(SeekSettle, EndsWhenTheEngineIsThereTheViewMovedOrTheDeadlinePassed) {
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
        bool settled;
    };
    const Case cases[] = {
        {"still on its way", studio, 0.1, length, start, false},
        {"8,192 frames short", studio, 0.5 - 8192.0 / 960'000, length, start, true},
        {"8,193 frames past", studio, 0.5 + 8193.0 / 960'000, length, start, false},
        {"8,193 frames past at the deadline", studio, 0.5 + 8193.0 / 960'000, length, start + 2s, true},
        {"the user scrolled", {CenterView::Studio, 1, 300}, 0.1, length, start, true},
        {"the page view came to the front", {CenterView::Page, 1, 120}, 0.1, length, start, true},
        {"no output before the deadline", studio, std::nullopt, std::nullopt, start + 1s, false},
        {"no output at the deadline", studio, std::nullopt, std::nullopt, start + 2s, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seek_settled(seek, c.view, c.position, c.length, c.now), c.settled) << c.what;
}

}  // namespace
