/*
 * Checks that ids built from the same path agree while different salts keep them apart, and that
 * colours are premultiplied with rounding.
 */
#include "gui/id.h"

#include <gtest/gtest.h>

#include <tuple>

#include "gui/color.h"
#include "gui/context.h"
#include "gui/tiles/tree.h"
#include "gui/ui.h"

namespace {

TEST(Id, SamePathGivesSameIdAndSaltsDistinguish) {
    gui::Id root = gui::Id::of("window");
    EXPECT_EQ(root.with("popup"), gui::Id::of("window").with("popup"));
    EXPECT_NE(root.with("popup"), root.with("popups"));
    EXPECT_NE(root.with(std::tuple{"bank_row_part", 3, 1}), root.with(std::tuple{"bank_row_part", 3, 2}));
    // Both paths join to "abc", so the boundary between parent and salt has to count.
    EXPECT_NE(gui::Id::of("a").with("bc"), gui::Id::of("ab").with("c"));
    EXPECT_NE(root.with(1), root.with(2));
}

TEST(Color, UnmultipliedRoundsToNearest) {
    // 128 * 128 / 255 is 64.25, which rounds to 64.
    EXPECT_EQ(gui::Color::unmultiplied(255, 128, 0, 128), gui::Color::premultiplied(128, 64, 0, 128));
    EXPECT_EQ(gui::Color::unmultiplied(10, 20, 30, 0), gui::Color::transparent());
}

}  // namespace
