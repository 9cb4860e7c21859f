#include "quova/render/column_grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace quova_render {
namespace {

LaneMeasure measure(std::size_t index, double x0, double x1, double c0, double c1, double q0, double q1) {
    return LaneMeasure{index, x0, x1, c0, c1, q0, q1};
}

LaneMeasures lane(std::vector<LaneMeasure> measures) {
    return LaneMeasures{"lane", std::make_shared<const std::vector<LaneMeasure>>(std::move(measures))};
}

ColumnGrid grid_of(std::initializer_list<const LaneMeasures*> lanes) {
    const std::vector<const LaneMeasures*> refs(lanes);
    return ColumnGrid::build_refs(refs);
}

TEST(ColumnGrid, EmptyStripSetGivesEmptyGridAndZeroConversions) {
    const ColumnGrid grid = grid_of({});
    EXPECT_TRUE(grid.columns().empty());
    EXPECT_EQ(grid.qstamp_to_x(3.0), 0.0);
    EXPECT_EQ(grid.x_to_qstamp(30.0), 0.0);
}

TEST(ColumnGrid, WidestLaneSetsWidthAndContentButFirstLaneKeepsTiming) {
    // Lane a lists its measures out of order; lane b is wider in measure 3, equal in measure 1, reversed in 2.
    const LaneMeasures a = lane({measure(3, 200, 300, 210, 290, 8, 12), measure(1, 0, 100, 10, 90, 0, 4),
                                 measure(2, 100, 200, 110, 190, 4, 8)});
    const LaneMeasures b = lane({measure(1, 0, 100, 20, 80, 0, 4.5), measure(2, 100, 50, 100, 50, 4, 8),
                                 measure(3, 100, 240, 130, 230, 9, 13)});
    const ColumnGrid grid = grid_of({&a, &b});
    ASSERT_EQ(grid.columns().size(), 3u);
    const auto& c = grid.columns();
    EXPECT_EQ(c[0].measure_index, 1u);
    EXPECT_EQ(c[0].content_start, 10.0);  // equal widths keep the first lane's offsets
    EXPECT_EQ(c[0].qstamp_end, 4.0);
    EXPECT_EQ(c[1].width, 100.0);  // a reversed slice counts as width 0 and never wins
    EXPECT_EQ(c[2].x, 200.0);
    EXPECT_EQ(c[2].width, 140.0);
    EXPECT_EQ(c[2].content_start, 30.0);
    EXPECT_EQ(c[2].content_end, 130.0);
    EXPECT_EQ(c[2].qstamp_start, 8.0);
    EXPECT_EQ(c[2].qstamp_end, 12.0);
    EXPECT_EQ(grid.total_width(), 340.0);
}

TEST(ColumnGrid, ConversionsStayInsideContentAndInvertEachOther) {
    const LaneMeasures a = lane({measure(0, 0, 100, 10, 90, 0, 4), measure(1, 100, 200, 110, 190, 4, 8),
                                 measure(2, 200, 260, 220, 240, 8, 8), measure(3, 260, 360, 270, 350, 10, 14)});
    const ColumnGrid grid = grid_of({&a});
    EXPECT_EQ(grid.qstamp_to_x(-1.0), 10.0);
    EXPECT_EQ(grid.qstamp_to_x(2.0), 50.0);
    EXPECT_NEAR(grid.qstamp_to_x(4.0 - 1e-9), 90.0, 1e-6);
    EXPECT_EQ(grid.qstamp_to_x(4.0), 110.0);  // the next measure starts where this one ends
    EXPECT_EQ(grid.qstamp_to_x(9.0), 240.0);  // in the gap after a zero-span measure: its content end
    EXPECT_EQ(grid.qstamp_to_x(99.0), 350.0);
    EXPECT_EQ(grid.x_to_qstamp(5.0), 0.0);      // left margin
    EXPECT_EQ(grid.x_to_qstamp(95.0), 4.0);     // right margin
    EXPECT_EQ(grid.x_to_qstamp(230.0), 8.0);    // zero-span measure
    EXPECT_EQ(grid.x_to_qstamp(1000.0), 14.0);  // beyond the grid
    for (double q : {0.5, 3.0, 5.25, 11.0, 13.9}) {
        EXPECT_NEAR(grid.x_to_qstamp(grid.qstamp_to_x(q)), q, 1e-9) << q;
    }
}

// A rest of three measures is drawn as one bar; the two measures after its first take no room of their own.
TEST(ColumnGrid, TheTimeOfAMultimeasureRestPassesAcrossItsOneDrawnBar) {
    const LaneMeasures a = lane({measure(0, 0, 100, 10, 90, 0, 4), measure(1, 100, 300, 110, 290, 4, 8),
                                 measure(2, 300, 300, 300, 300, 8, 12), measure(3, 300, 300, 300, 300, 12, 16),
                                 measure(4, 300, 400, 310, 390, 16, 20)});
    const ColumnGrid grid = grid_of({&a});
    EXPECT_EQ(grid.qstamp_to_x(4.0), 110.0);
    EXPECT_EQ(grid.qstamp_to_x(7.0), 155.0);   // a quarter of the way through the rest, not three quarters
    EXPECT_EQ(grid.qstamp_to_x(10.0), 200.0);  // half way, in a measure the bar holds
    EXPECT_NEAR(grid.qstamp_to_x(16.0 - 1e-9), 290.0, 1e-6);
    EXPECT_EQ(grid.qstamp_to_x(16.0), 310.0);
    EXPECT_EQ(grid.x_to_qstamp(200.0), 10.0);
    EXPECT_EQ(grid.x_to_qstamp(295.0), 16.0);  // the bar's right margin: the rest's end
    for (double q : {5.0, 9.5, 13.0, 15.5, 17.0}) {
        EXPECT_NEAR(grid.x_to_qstamp(grid.qstamp_to_x(q)), q, 1e-9) << q;
    }

    const LaneMeasures ending = lane({measure(0, 0, 100, 10, 90, 0, 4), measure(1, 100, 100, 100, 100, 4, 8)});
    const ColumnGrid closing = grid_of({&ending});  // the score ends inside a rest of two measures
    EXPECT_EQ(closing.qstamp_to_x(4.0), 50.0);
    EXPECT_EQ(closing.qstamp_to_x(99.0), 90.0);
}

}  // namespace
}  // namespace quova_render
