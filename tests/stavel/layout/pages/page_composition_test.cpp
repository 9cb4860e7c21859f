// Systems spread over pages: page breaks by height, the gap between systems kept between their staves, the
// bounded stretch of full pages and of a nearly full last page.
#include <gtest/gtest.h>

#include <vector>

#include "stavel/layout/pages/page_composition.h"

namespace stavel_layout::pages {
namespace {

std::vector<LayoutSystem> systems_of(std::size_t count, double height) {
    std::vector<LayoutSystem> systems(count);
    for (std::size_t i = 0; i < count; ++i) {
        systems[i].index = static_cast<std::uint32_t>(i);
        systems[i].height = height;
        systems[i].x_end = 100.0;
    }
    return systems;
}

struct Case {
    std::size_t systems;
    double height;
    std::vector<std::size_t> starts;
};

TEST(PageComposition, BreaksPagesWhenTheNextSystemNoLongerFits) {
    style::LayoutStyle style;  // page 160, margin 8.5, upper border 8, lower border 6, gap 10
    const auto furniture = page_furniture_metrics({}, style, true);
    // Room on a page: 160 - (8.5 + 8) - (8.5 + 6) = 129, and up to 143 where the borders give way to one system
    // more, as they do for systems without ink beyond their staves.
    for (const Case& c : {Case{4, 20.0, {0}}, Case{6, 20.0, {0, 5}}, Case{3, 200.0, {0, 1, 2}}}) {
        const auto systems = systems_of(c.systems, c.height);
        EXPECT_EQ(page_system_starts(systems, {}, {}, furniture, style.inter_system_gap, style.page_height), c.starts)
            << c.systems << " systems of " << c.height;
    }
}

TEST(PageComposition, FullPagesSpreadAndTheLastOnlyWhenNearlyFull) {
    style::LayoutStyle style;
    const auto furniture = page_furniture_metrics({}, style, true);
    auto systems = systems_of(7, 20.0);
    const std::vector<std::size_t> starts{0, 4};
    const auto composed = compose_systems(systems, starts, {}, {}, {}, style, true, furniture);
    ASSERT_EQ(composed.pages.size(), 2u);
    // Four systems of 20 and three nominal gaps take 110 of the 129 a page holds: the gaps grow by the rest, 19 / 3
    // each, up to the largest gap, 15.
    EXPECT_DOUBLE_EQ(composed.pages[0].system_gap, 15.0);
    EXPECT_DOUBLE_EQ(systems[0].page_y, 16.5);
    EXPECT_DOUBLE_EQ(systems[3].page_y + systems[3].height, 16.5 + 80.0 + 45.0);
    // The last page holds 80 of 129, above the fill threshold: stretched, but never beyond the largest gap.
    EXPECT_DOUBLE_EQ(composed.pages[1].system_gap, 15.0);
    EXPECT_DOUBLE_EQ(composed.pages[1].y_offset, 160.0 + style.inter_page_gap);
    EXPECT_EQ(systems[6].page, 1u);

    // Below the threshold the last page keeps the nominal gap.
    auto few = systems_of(6, 20.0);
    const auto short_last = compose_systems(few, starts, {}, {}, {}, style, true, furniture);
    EXPECT_DOUBLE_EQ(short_last.pages[1].system_gap, 10.0);
}

TEST(PageComposition, AFullPageOfTwoTallSystemsLeavesNoHoleBetweenThem) {
    style::LayoutStyle style;
    const auto furniture = page_furniture_metrics({}, style, true);
    // Two systems of 50 and a nominal gap take 110 of 129; a third would not fit. Spreading the two to the bottom
    // margin would open a gap of 29: the gap stops at the largest, 15, and the other 14 stay below the second.
    auto systems = systems_of(4, 50.0);
    const std::vector<std::size_t> starts{0, 2};
    const auto composed = compose_systems(systems, starts, {}, {}, {}, style, true, furniture);
    ASSERT_EQ(composed.pages.size(), 2u);
    EXPECT_DOUBLE_EQ(composed.pages[0].system_gap, 15.0);
    EXPECT_DOUBLE_EQ(systems[0].page_y, 16.5);
    EXPECT_DOUBLE_EQ(systems[1].page_y, 16.5 + 50.0 + 15.0);
    EXPECT_DOUBLE_EQ(composed.pages[0].height, 160.0);
    EXPECT_DOUBLE_EQ(composed.pages[1].system_gap, 15.0);
}

TEST(PageComposition, InkBeyondTheStavesTakesItsShareOfTheGapBetweenSystems) {
    style::LayoutStyle style;
    const auto furniture = page_furniture_metrics({}, style, true);
    // Systems whose lyrics, chord symbols or ledger-line notes reach past the staves above and below. The gap of 10
    // is kept between the staves of two systems, their ink boxes at least 1 apart.
    struct InkCase {
        std::size_t systems;
        double height;
        SystemStaffInsets beyond;
        std::vector<std::size_t> starts;
        const char* what;
    };
    for (const InkCase& c : {
             InkCase{6, 30.0, {8.0, 8.0}, {0, 4}, "ink 8 beyond the staves: four systems a page, gaps of 1"},
             InkCase{6, 30.0, {1.0, 1.0}, {0, 3}, "ink 1 beyond the staves: three systems a page, gaps of 8"},
             // A lead sheet: chord symbols 4 above the staff, two lines of lyrics 8.5 below it. Seven lines a page,
             // where gaps of 3 between the boxes left the seventh for a page of its own.
             InkCase{8, 18.0, {4.0, 8.5}, {0, 7}, "chord symbols above and two lines of lyrics below"},
         }) {
        const auto systems = systems_of(c.systems, c.height);
        const std::vector<SystemStaffInsets> insets(c.systems, c.beyond);
        EXPECT_EQ(page_system_starts(systems, insets, {}, furniture, style.inter_system_gap, style.page_height),
                  c.starts)
            << c.what;
    }

    // On a last page too short to spread, the staves of two systems stand the nominal gap apart.
    auto systems = systems_of(2, 28.0);
    const std::vector<SystemStaffInsets> insets(2, {2.0, 2.0});
    const auto composed = compose_systems(systems, std::vector<std::size_t>{0}, insets, {}, {}, style, true, furniture);
    const double staff_bottom = systems[0].page_y + 28.0 - 2.0;
    const double next_staff_top = systems[1].page_y + 2.0;
    EXPECT_DOUBLE_EQ(next_staff_top - staff_bottom, 10.0);
    EXPECT_DOUBLE_EQ(composed.pages[0].system_gap, 10.0);
}

TEST(PageComposition, TheBordersGiveWayOnlyAsFarAsOneSystemMoreNeeds) {
    style::LayoutStyle style;
    // Five systems of 20 and four gaps of 10 take 140: 11 more than the 129 the borders leave. The upper border
    // gives 8 of its room to the first system's ink, the lower 6 to the last one's: each gives 11 in that proportion.
    const auto furniture = page_furniture_metrics({}, style, true);
    auto systems = systems_of(5, 20.0);
    ASSERT_EQ(page_system_starts(systems, {}, {}, furniture, style.inter_system_gap, style.page_height),
              std::vector<std::size_t>{0});
    const auto composed = compose_systems(systems, std::vector<std::size_t>{0}, {}, {}, {}, style, true, furniture);
    EXPECT_DOUBLE_EQ(systems[0].page_y, 16.5 - 11.0 * 8.0 / 14.0);
    EXPECT_DOUBLE_EQ(systems[4].page_y + 20.0, 160.0 - (14.5 - 11.0 * 6.0 / 14.0));
    EXPECT_DOUBLE_EQ(composed.pages[0].system_gap, 10.0);
    EXPECT_DOUBLE_EQ(composed.pages[0].height, 160.0);

    // Under a credit block the first staff keeps its gap below the credits; only the lower border gives way.
    const auto credited = page_furniture_metrics({{0, 6.0}}, style, true);
    auto under_credits = systems_of(5, 18.0);  // 130: 124 under the credits and the borders, 6 more the lower gives
    ASSERT_EQ(page_system_starts(under_credits, {}, {}, credited, style.inter_system_gap, style.page_height),
              std::vector<std::size_t>{0});
    const auto under = compose_systems(under_credits, std::vector<std::size_t>{0}, {}, {}, {}, style, true, credited);
    EXPECT_DOUBLE_EQ(under_credits[0].page_y, 8.5 + 6.0 + 7.0);
    EXPECT_DOUBLE_EQ(under_credits[4].page_y + 18.0, 160.0 - 8.5);
    EXPECT_DOUBLE_EQ(under.pages[0].system_gap, 10.0);
    auto one_more = systems_of(5, 18.5);
    EXPECT_EQ(page_system_starts(one_more, {}, {}, credited, style.inter_system_gap, style.page_height),
              (std::vector<std::size_t>{0, 4}));
}

TEST(PageComposition, CreditBlockLowersTheFirstStaff) {
    style::LayoutStyle style;
    const auto furniture = page_furniture_metrics({{0, 10.0}, {1, 0.0}}, style, true);
    EXPECT_DOUBLE_EQ(furniture.row(0).staff_top, 8.5 + 10.0 + 7.0);
    EXPECT_DOUBLE_EQ(furniture.row(1).staff_top, 16.5);
    EXPECT_DOUBLE_EQ(furniture.row(4'000'000'000u).staff_top, 16.5);
    EXPECT_TRUE(page_furniture_metrics({{0, 10.0}}, style, false).rows.empty());
}

}  // namespace
}  // namespace stavel_layout::pages
