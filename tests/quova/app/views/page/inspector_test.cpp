#include "quova/app/views/page/inspector.h"

#include <gtest/gtest.h>

namespace quova_app_views_page {
namespace {

TEST(PageNavigation, ShownPageAndReadoutFollowThePageCount) {
    struct Case {
        std::uint32_t current, count;
        std::uint32_t shown;
        std::string wide, narrow;
    };
    const Case cases[] = {
        {1, 0, 1, "— / —", "—/—"},
        {9, 5, 5, "5 / 5", "5/5"},
        {0, 3, 1, "1 / 3", "1/3"},
        {12, 40, 12, "12 / 40", "12/40"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_page(c.current, c.count), c.shown);
        EXPECT_EQ(page_readout(c.current, c.count, false), c.wide);
        EXPECT_EQ(page_readout(c.current, c.count, true), c.narrow);
    }
}

TEST(PageNavigation, AskingForAPageResetsThePansAndStopsFollowing) {
    quova_app_shell::ShellState shell;
    shell.current_page = 4;
    shell.page_pan_x = 12;
    shell.page_pan_y = 300;
    shell.changed = false;
    go_to_page(shell, 4);  // the same page still returns to its top
    EXPECT_EQ(shell.current_page, 4u);
    EXPECT_EQ(shell.page_pan_x, 0.0f);
    EXPECT_EQ(shell.page_pan_y, 0.0f);
    EXPECT_TRUE(shell.page_user_scrolled);
    EXPECT_TRUE(shell.changed);
    go_to_page(shell, 5);
    EXPECT_EQ(shell.current_page, 5u);
}

}  // namespace
}  // namespace quova_app_views_page
