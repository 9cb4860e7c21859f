// Lines cut at system breaks: one piece per system, cut a margin inside the edges, every cut on the straight line
// between the ends, and no pieces at all when any piece would be empty.
#include "stavel/layout/lines/spanner_segments.h"

#include <gtest/gtest.h>

#include <cmath>

namespace stavel_layout::lines {
namespace {

std::vector<SpannerSystemBounds> systems(std::initializer_list<std::pair<double, double>> extents) {
    std::vector<SpannerSystemBounds> out;
    for (const auto& [left, right] : extents) {
        // The size before the push is the system's index, so the extents must be listed from
        // system 0 on without a gap.
        out.push_back({out.size(), left, right});
    }
    return out;
}

TEST(SpannerSegments, ALineInOneSystemIsOneWholePiece) {
    // A line that stays in one system needs no cut, so the empty list of bounds is enough and the
    // ends come back untouched.
    const auto pieces = segment_spanner(3, 3, {}, {1, 2}, {5, 2}, kSpannerMargin);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 1u);
    EXPECT_EQ(pieces->front(), (SpannerSegment{3, {1, 2}, {5, 2}, 0.0, 1.0, SpanPiece::Whole}));
}

TEST(SpannerSegments, ACrossingLineIsCutOnItsSlopeInsideTheEdges) {
    const auto bounds = systems({{0, 20}, {20, 40}});
    // The line rises 4 in y over 20 in x, a slope of 0.2. The first cut is at 20 - 0.6 = 19.4,
    // which is 9.4 along: y is 2 + 9.4 * 0.2 = 3.88 and the fraction 9.4 / 20 = 0.47. The second
    // piece starts at 20.6 with y 4.12 and fraction 0.53, so the stretch between the two cuts
    // belongs to neither piece.
    const auto pieces = segment_spanner(0, 1, bounds, {10, 2}, {30, 6}, kSpannerMargin);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 2u);
    const SpannerSegment& first = (*pieces)[0];
    const SpannerSegment& last = (*pieces)[1];
    EXPECT_EQ(first.kind, SpanPiece::First);
    EXPECT_EQ(first.start, (Point{10, 2}));
    EXPECT_DOUBLE_EQ(first.end.x, 19.4);
    EXPECT_DOUBLE_EQ(first.end.y, 3.88);
    EXPECT_DOUBLE_EQ(first.end_fraction, 0.47);
    EXPECT_EQ(last.kind, SpanPiece::Last);
    EXPECT_EQ(last.system, 1u);
    EXPECT_DOUBLE_EQ(last.start.x, 20.6);
    EXPECT_DOUBLE_EQ(last.start.y, 4.12);
    EXPECT_DOUBLE_EQ(last.start_fraction, 0.53);
    // The line's own ends are compared exactly: only the cuts are computed, and the outer ends are
    // passed through.
    EXPECT_EQ(last.end, (Point{30, 6}));
    EXPECT_EQ(last.end_fraction, 1.0);

    // A middle piece is cut at both edges of its system, 20 + 0.6 and 40 - 0.6, wherever the
    // line's own ends are.
    const auto three = segment_spanner(0, 2, systems({{0, 20}, {20, 40}, {40, 60}}), {10, 0}, {50, 0}, 0.6);
    ASSERT_TRUE(three);
    ASSERT_EQ(three->size(), 3u);
    EXPECT_EQ((*three)[1].kind, SpanPiece::Middle);
    EXPECT_DOUBLE_EQ((*three)[1].start.x, 20.6);
    EXPECT_DOUBLE_EQ((*three)[1].end.x, 39.4);
}

TEST(SpannerSegments, LinesThatCannotBeCutGiveNoPieces) {
    const auto two = systems({{0, 20}, {20, 40}});
    struct Case {
        const char* what;
        std::size_t start_system, end_system;
        std::vector<SpannerSystemBounds> bounds;
        Point start, end;
        double margin;
    };
    // One bad piece refuses the whole line. The narrow system from 20 to 21 would give a piece
    // from 20.6 back to 20.4, a start at 19.5 is already past the cut at 19.4, and an end at 20.5
    // comes before the cut at 20.6. Every system crossed must also be listed, and listed once.
    const std::vector<Case> cases{
        {"equal x", 0, 0, {}, {5, 0}, {5, 3}, 0.6},
        {"reversed x", 0, 0, {}, {6, 0}, {5, 0}, 0.6},
        {"NaN x", 0, 0, {}, {NAN, 0}, {5, 0}, 0.6},
        {"reversed systems", 1, 0, two, {10, 0}, {30, 0}, 0.6},
        {"negative margin", 0, 1, two, {10, 0}, {30, 0}, -0.1},
        {"NaN margin", 0, 1, two, {10, 0}, {30, 0}, NAN},
        {"infinite margin", 0, 1, two, {10, 0}, {30, 0}, INFINITY},
        {"narrow middle system", 0, 2, systems({{0, 20}, {20, 21}, {21, 40}}), {10, 0}, {30, 0}, 0.6},
        {"starts inside the margin", 0, 1, two, {19.5, 0}, {30, 0}, 0.6},
        {"ends inside the margin", 0, 1, two, {10, 0}, {20.5, 0}, 0.6},
        {"missing system", 0, 2, two, {10, 0}, {30, 0}, 0.6},
        {"repeated system", 0, 1, {{0, 0, 20}, {0, 0, 20}, {1, 20, 40}}, {10, 0}, {30, 0}, 0.6},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(segment_spanner(c.start_system, c.end_system, c.bounds, c.start, c.end, c.margin)) << c.what;
    }
    // Negative zero is not below zero, so it counts as no margin and both cuts fall on the shared
    // edge at 20.
    const auto zero = segment_spanner(0, 1, two, {10, 0}, {30, 0}, -0.0);
    ASSERT_TRUE(zero);
    EXPECT_EQ((*zero)[0].end.x, 20.0);
    EXPECT_EQ((*zero)[1].start.x, 20.0);
}

TEST(SpannerSegments, MeasuresGiveTheirSystemsAndExtents) {
    // Two measures to a system: the first runs from 0 to 8 + 12 = 20 and the second from 20 to 31
    // + 9 = 40, which are the extents expected below.
    std::vector<LayoutMeasure> measures(4);
    const double xs[] = {0, 8, 20, 31};
    const double widths[] = {8, 12, 11, 9};
    const std::uint32_t system_of[] = {0, 0, 1, 1};
    for (std::size_t i = 0; i < measures.size(); ++i) {
        measures[i].index = static_cast<std::uint32_t>(i);
        measures[i].x = xs[i];
        measures[i].width = widths[i];
        measures[i].system = system_of[i];
    }
    const auto bounds = system_bounds(measures);
    EXPECT_EQ(bounds, (std::vector<SpannerSystemBounds>{{0, 0, 20}, {1, 20, 40}}));
    // The line is given by measures here: 1 lies in system 0 and 3 in system 1, so it is cut once,
    // into two pieces.
    const auto pieces = line_spanner_segments(1, 3, measures, bounds, {10, 0}, {35, 0});
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->size(), 2u);
    // The last measure has index 3, so an end in measure 4 belongs to no system and gives no
    // pieces.
    EXPECT_FALSE(line_spanner_segments(1, 4, measures, bounds, {10, 0}, {35, 0}));
}

}  // namespace
}  // namespace stavel_layout::lines
