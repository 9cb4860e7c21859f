/*
 * Checks that screenshot menu words parse only in their exact lower-case spelling, and that a menu
 * claim can be taken once for a given pass number.
 */
#include "quova/app/views/menu_rows.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_app_views::menu_rows;

TEST(MenuRows, ScreenshotMenuWordsAreExactAfterTrimming) {
    EXPECT_EQ(parse_menu_shot(" tempo "), MenuShot::Tempo);
    EXPECT_EQ(parse_menu_shot("mixernewbank"), MenuShot::MixerNewBank);
    EXPECT_EQ(parse_menu_shot("Tempo"), std::nullopt);
    EXPECT_EQ(parse_menu_shot("tempos"), std::nullopt);
}

TEST(MenuRows, OnlyTheFirstClaimOfAPassSucceeds) {
    gui::Context ctx;
    EXPECT_TRUE(claim(ctx, claim_id(), 4));
    EXPECT_FALSE(claim(ctx, claim_id(), 4));
    // A new pass number frees the claim without any release call.
    EXPECT_TRUE(claim(ctx, claim_id(), 5));
}

}  // namespace
