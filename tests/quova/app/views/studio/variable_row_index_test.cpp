/*
 * Checks an index that turns a list of row heights into running offsets, then answers from them
 * which row holds a given y, how tall the rows are together and which rows a band touches. A test
 * builds a constant index from a stamp and a span of heights and queries it. The stamp and the row
 * count together decide whether an index already built may still be used.
 */
#include "quova/app/views/studio/variable_row_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quova_app_views_studio {
namespace {

TEST(VariableRowIndex, NoRowsShowNothing) {
    const VariableRowIndex index(1, std::span<const float>{});
    EXPECT_EQ(index.offsets(), std::vector<float>{0.0f});
    EXPECT_EQ(index.row_count(), 0u);
    EXPECT_EQ(index.total_height(), 0.0f);
    EXPECT_EQ(index.visible_rows(0, 500, 72), (RowRange{0, 0}));
}

TEST(VariableRowIndex, OffsetsSumHeightsAndLookupsFindTheRowHoldingY) {
    const std::vector<std::uint32_t> heights{64, 128, 0};
    const VariableRowIndex index(7, heights);
    EXPECT_EQ(index.offsets(), (std::vector<float>{0, 64, 192, 192}));
    struct Case {
        float y;
        std::size_t row;
    };
    // A y on a boundary belongs to the row that starts there, so 64 gives row 1. Outside the rows
    // the answer clamps: -5 gives row 0, and 900 gives row 2 although that row has no height.
    for (const Case c : {Case{-5, 0}, Case{63.9f, 0}, Case{64, 1}, Case{191, 1}, Case{192, 2}, Case{900, 2}}) {
        EXPECT_EQ(index.first_row_at(c.y), c.row) << c.y;
    }
    EXPECT_EQ(index.rows_starting_before(64), 1u);
    EXPECT_EQ(index.rows_starting_before(64.5f), 2u);
}

TEST(VariableRowIndex, BandsPickRowsWithOverscanAndNeverEndBeforeFirst) {
    const std::vector<float> heights{100, 100, NAN, -4, 100};
    const VariableRowIndex index(1, heights);
    EXPECT_EQ(index.total_height(), 300.0f);  // NaN and negative heights count as 0
    EXPECT_EQ(index.visible_rows(120, 180, 0), (RowRange{1, 2}));
    // The offsets are 0, 100, 200, 200, 200, 300. Overscan widens the band to 90..210, which
    // begins in row 0 and takes in the rows starting at 200, so the end is 5.
    EXPECT_EQ(index.visible_rows(120, 180, 30), (RowRange{0, 5}));
    EXPECT_EQ(index.visible_rows(1000, 1200, 72), (RowRange{4, 5}));  // below the last row: the last row alone
}

TEST(VariableRowIndex, ServesOnlyTheSameStampAndRowCount) {
    const std::vector<std::uint32_t> heights{10, 20, 30};
    const VariableRowIndex index(5, heights);
    EXPECT_TRUE(index.serves(5, 3));
    EXPECT_FALSE(index.serves(5, 4));
    EXPECT_FALSE(index.serves(6, 3));
}

}  // namespace
}  // namespace quova_app_views_studio
