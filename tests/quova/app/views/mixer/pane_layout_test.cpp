#include "quova/app/views/mixer/pane_layout.h"

#include <gtest/gtest.h>

namespace quova_app_views_mixer {
namespace {

TEST(PaneLayout, DrawsOnlyTheStripsInTheViewportWithOneOfMarginEachSide) {
    struct Case {
        float left;
        float right;
        std::size_t strips;
        StripRange range;
    };
    constexpr Case cases[] = {
        {0, 400, 0, {0, 0}},         // nothing to draw
        {0, 400, 3, {0, 3}},         // all fit
        {300, 500, 20, {2, 7}},      // starts inside strip 3: one earlier, one past the right edge
        {202, 400, 20, {1, 6}},      // starts on strip 2's left edge
        {290, 400, 20, {2, 6}},      // starts in the gap after strip 2
        {100, 100, 20, {0, 0}},      // an empty viewport
        {0, 10, 20, {0, 0}},         // only the left margin shows
        {1930, 2400, 20, {0, 0}},    // past the last strip's right edge (1922)
        {1900, 2400, 20, {18, 20}},  // the last strip is still in view
        {-50, 1e30f, 5, {0, 5}},     // clamped at both ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ".." << c.right << " of " << c.strips);
        EXPECT_EQ(visible_strips(c.left, c.right, c.strips), c.range);
    }
}

TEST(PaneLayout, SectionsFrameTheirStripsAndTheMasterAlwaysHasOne) {
    const auto none = console_sections(0, 0, 356, 0, 0);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].label, "MASTER");
    EXPECT_EQ(none[0].frame, gui::Rect::ltrb(11, 2, 105, 356));

    const auto both = console_sections(0, 0, 500, 3, 2);
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[0].label, "CHANNELS");
    EXPECT_EQ(both[0].frame, gui::Rect::ltrb(7, 2, 7 + 286, 500));
    EXPECT_EQ(both[1].label, "RETURNS");
    EXPECT_EQ(both[1].frame, gui::Rect::ltrb(295, 2, 295 + 190, 500));
    EXPECT_EQ(both[2].frame, gui::Rect::ltrb(491, 2, 491 + 94, 500));

    const auto returns_only = console_sections(0, 0, 500, 0, 1);
    ASSERT_EQ(returns_only.size(), 2u);
    EXPECT_EQ(returns_only[0].label, "RETURNS");
}

TEST(PaneLayout, TheEleventhPartTakesTheFirstAccentAgain) {
    EXPECT_EQ(part_accent(0), gui::Color::hex(0x4DA3FF));
    EXPECT_EQ(part_accent(9), gui::Color::hex(0xF472B6));
    EXPECT_EQ(part_accent(10), part_accent(0));
}

}  // namespace
}  // namespace quova_app_views_mixer
