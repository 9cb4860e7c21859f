/*
 * Checks how a row of measures becomes whole-number columns, and which inputs are refused.
 * Measures must be numbered from 0 and their render extents must cover [0, 1] without gaps; each
 * column is then an index, an x and a width at the given scale. The refusal tests take a valid
 * list, spoil one value and compare the complete error message.
 */
#include "stavel/core/grid.h"

#include <gtest/gtest.h>

#include <limits>

namespace stavel_core::grid {
namespace {

/// Measures of one quarter-note beat each, with the given render extents.
std::vector<MeasureGeometry> measures(std::initializer_list<std::pair<double, double>> extents) {
    // Every list starts out consistent in index, quarter position and time (500 ms a beat), so
    // only the extents or a later edit can make it fail.
    std::vector<MeasureGeometry> out;
    std::uint32_t index = 0;
    for (const auto& [start, end] : extents) {
        out.push_back(
            {double(index), double(index + 1), start, end, start, end, 500.0 * index, 500.0 * (index + 1), index});
        ++index;
    }
    return out;
}

// An empty string means the grid was built, so expecting "" below is expecting success.
std::string failure(const std::vector<MeasureGeometry>& list, double scale = 100.0) {
    const auto grid = ColumnGrid::build(list, scale);
    return grid ? "" : grid.error().message();
}

TEST(ColumnGrid, RoundsContiguousColumns) {
    const auto one = ColumnGrid::build(measures({{0, 1}}), 100.0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->columns, (std::vector<GridColumn>{{0, 0, 100}}));
    EXPECT_EQ(one->scale, 100.0);
    // Edges are rounded, not widths: 33.3, 66.7 and 100 become 33, 67 and 100, giving widths 33,
    // 34 and 33 that still add up to 100.
    const auto three = ColumnGrid::build(measures({{0, 1.0 / 3}, {1.0 / 3, 2.0 / 3}, {2.0 / 3, 1}}), 100.0);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->columns, (std::vector<GridColumn>{{0, 0, 33}, {1, 33, 34}, {2, 67, 33}}));
    EXPECT_EQ(three->measures.size(), 3u);
    // A measure whose end rounds before the running x gets no width; the next starts at the same x.
    auto narrow = measures({{0, 0.5}, {0.5, 0.502}, {0.502, 1}});
    // At scale 10 this edge is 5.049 and rounds to 5, where the measure already starts.
    narrow[1].render_x_end = 0.5049;
    narrow[2].render_x_start = 0.5049;
    const auto squeezed = ColumnGrid::build(narrow, 10.0);
    ASSERT_TRUE(squeezed);
    EXPECT_EQ(squeezed->columns, (std::vector<GridColumn>{{0, 0, 5}, {1, 5, 0}, {2, 5, 5}}));
    // The smallest positive double still counts as positive and finite.
    EXPECT_TRUE(ColumnGrid::build(measures({{0, 1}}), std::numeric_limits<double>::denorm_min()));
}

TEST(ColumnGrid, RefusesMeasuresThatDoNotTileTheRow) {
    EXPECT_EQ(failure({}), "no measures provided");
    auto gap = measures({{0, 0.5}, {0.5, 1}});
    gap[1].index = 2;
    EXPECT_EQ(failure(gap), "measure indices not contiguous from 0: expected index 1 at position 1, found 2");
    auto first = measures({{0, 1}});
    first[0].index = 5;
    EXPECT_EQ(failure(first), "measure indices not contiguous from 0: expected index 0 at position 0, found 5");
    // A gap of 5e-10 passes and one of 2e-9 does not, so the tolerance lies between them.
    EXPECT_EQ(failure(measures({{0, 0.5}, {0.5000000005, 1}})), "");
    EXPECT_EQ(failure(measures({{0, 0.5}, {0.500000002, 1}})),
              "invalid geometry for measure index 1: render extents do not tile [0, 1]: start does not match "
              "previous end");
    EXPECT_EQ(failure(measures({{0, 0.999999998}})),
              "invalid geometry for measure index 0: render extents do not tile [0, 1]: last end is not 1.0");
    auto backwards = measures({{0, 0.5}, {0.5, 1}});
    // Later than the previous measure's start at 0 but before its end at 1, so the comparison has
    // to be with the end.
    backwards[1].qstamp_start = 0.5;
    EXPECT_EQ(failure(backwards),
              "invalid geometry for measure index 1: qstamps are not monotonically non-decreasing across measures");
    auto reversed = measures({{0, 1}});
    reversed[0].ms_start = 2000.0;
    EXPECT_EQ(failure(reversed), "invalid geometry for measure index 0: ms_start is after ms_end");
    for (const double scale :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(failure(measures({{0, 1}}), scale),
                  "invalid geometry for measure index 0: scale must be positive and finite");
    }
    // The scale is looked at only after the measures pass.
    EXPECT_EQ(failure({}, 0.0), "no measures provided");
}

}  // namespace
}  // namespace stavel_core::grid
