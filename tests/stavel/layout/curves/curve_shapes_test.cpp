/*
 * Checks the geometry behind ties and slurs on small cubics whose expected values can be worked
 * out by hand. A cubic passes through styled_ribbons, which yields ribbons, and paint_ribbon_shape
 * turns those into one collision shape, either flattened to within kCurvePrecision or made of
 * boxes that report an error of 0. Flattening and arch depth are also tested on their own, and the
 * segmentation tests cut a curve input into one piece per system. Here y grows downward, so arches
 * have negative control heights and a negative rise goes up. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "curve_fixtures.h"
#include "stavel/layout/curves/ribbons.h"

namespace stavel_layout::curves {
namespace {

using testing::curve;
using testing::end_at;

TEST(CurveRibbons, LineStylesCutTheCurveIntoTheirPieces) {
    const Cubic flat{Point{0, 0}, Point{1, 0}, Point{2, 0}, Point{3, 0}};
    const Cubic short_flat{Point{0, 0}, Point{0.2, 0}, Point{0.4, 0}, Point{0.6, 0}};
    struct Case {
        const char* name;
        Cubic cubic;
        CurveLineStyle style;
        std::size_t ribbons;
    };
    // The counts follow from length over period. The flat cubic is 3 long, so dots of 0.5 with
    // spaces of 0.5 give 3 / 1.0 = 3 ribbons, and half waves of 0.4 give 3 / 0.4 = 7.5, rounded up
    // to 8. The last wavy cubic starts and ends at x = 1, which leaves no width to place a wave
    // on.
    const Case cases[] = {
        {"solid", flat, {}, 1},
        {"dashed, three periods", flat, {.kind = CurveLineKind::Dashed}, 3},
        {"dashed, shorter than one period", short_flat, {.kind = CurveLineKind::Dashed}, 1},
        {"dotted with its own lengths",
         flat,
         {.dash_length = 0.5, .space_length = 0.5, .kind = CurveLineKind::Dotted},
         3},
        {"wavy, half waves of 0.4", flat, {.kind = CurveLineKind::Wavy}, 8},
        {"wavy without width",
         {Point{1, 0}, Point{1, -1}, Point{1, -1}, Point{1, 0}},
         {.kind = CurveLineKind::Wavy},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(styled_ribbons(c.cubic, c.style, -1.0, 0.1, 0.2, false)->size(), c.ribbons);
    }
}

TEST(CurveRibbons, FlattenedBandCarriesTheCollisionPrecision) {
    // The middle of this arc lies at x = 2, y = 0.75 * -1.5 = -1.125. The -1.22 expected below
    // leaves 0.095 for half the thickness, which matches 0.1 and 0.22 blended with weights 1/4 and
    // 3/4: 0.19 in all.
    const Cubic arc{Point{0, 0}, Point{1, -1.5}, Point{3, -1.5}, Point{4, 0}};
    const auto ribbons = styled_ribbons(arc, {}, -1.0, 0.1, 0.22, false);
    const auto shape = paint_ribbon_shape(*ribbons);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->approximation_error(), kCurvePrecision);
    // The band's ink reaches the arc's top less its half thickness, and no higher than that by the precision.
    EXPECT_NEAR(shape->bounds().min_y, -1.22, 2 * kCurvePrecision);
    EXPECT_TRUE(shape->overlaps(testing::box(1.9, -1.2, 2.1, -1.0)));
    // This box lies in the hollow under the arch, inside the bounds but off the band, so a shape
    // that was merely the bounding box would fail here.
    EXPECT_FALSE(shape->overlaps(testing::box(1.9, -0.6, 2.1, -0.4)));
}

TEST(CurveRibbons, BandsThatCannotBeFlattenedFallBackOnTheirBox) {
    const double far = 1e15;  // doubles there are spaced 0.125 apart, too coarse for the collision precision
    const Cubic arc{Point{far, 0}, Point{far + 1, -1}, Point{far + 2, -1}, Point{far + 3, 0}};
    const auto boxed = paint_ribbon_shape(*styled_ribbons(arc, {}, -1.0, 0.1, 0.22, false));
    ASSERT_TRUE(boxed.has_value());
    EXPECT_EQ(boxed->approximation_error(), 0.0);
    // A band without thickness cannot fall back on its box.
    const Cubic near_arc{Point{0, 0}, Point{1, -1}, Point{2, -1}, Point{3, 0}};
    EXPECT_FALSE(paint_ribbon_shape(*styled_ribbons(arc, {}, -1.0, 0.0, 0.0, false)).has_value());
    // The coordinates are small here, so precision is no obstacle: the missing thickness alone
    // leaves no shape.
    EXPECT_FALSE(paint_ribbon_shape(*styled_ribbons(near_arc, {}, -1.0, 0.0, 0.0, false)).has_value());
}

TEST(CurveRibbons, OnceABandFallsBackOnItsBoxEveryLaterBandDoesToo) {
    const Cubic far{Point{1e15, 0}, Point{1e15 + 1, -1}, Point{1e15 + 2, -1}, Point{1e15 + 3, 0}};
    const Cubic near{Point{0, 0}, Point{1, -1}, Point{2, -1}, Point{3, 0}};
    // The lambda returns the ribbon by value, so it does not refer into the temporary result it
    // was taken from.
    const auto band = [](const Cubic& c) { return styled_ribbons(c, {}, -1.0, 0.1, 0.22, false)->front(); };
    const std::vector<CubicRibbon> boxed_first{band(far), band(near)};
    const auto all_boxes = paint_ribbon_shape(boxed_first);
    ASSERT_TRUE(all_boxes.has_value());
    EXPECT_EQ(all_boxes->approximation_error(), 0.0) << "the near band is boxed as well";
    // Same two bands in the other order: the near one is flattened before the far one needs its
    // box, so the shape as a whole still reports the flattening precision.
    const std::vector<CubicRibbon> flattened_first{band(near), band(far)};
    const auto mixed = paint_ribbon_shape(flattened_first);
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(mixed->approximation_error(), kCurvePrecision);
}

TEST(CurveRibbons, FlatteningUsesOneSegmentOnlyForAStraightEnoughCubic) {
    std::vector<Point> points;
    const auto straight =
        flatten_collision_cubic({Point{0, 0}, Point{100, 0}, Point{200, 0}, Point{300, 0}}, 4096, points);
    EXPECT_FALSE(straight.failed);
    EXPECT_EQ(straight.segments, 1u);
    const auto bent = flatten_collision_cubic({Point{0, 0}, Point{1, -2}, Point{3, -2}, Point{4, 0}}, 4096, points);
    EXPECT_FALSE(bent.failed);
    EXPECT_GT(bent.segments, 8u);
    EXPECT_EQ(points.front(), (Point{0, 0}));
    // Both calls start at the origin, so only the last point tells them apart: (4, 0) belongs to
    // the bent cubic, (300, 0) to the straight one.
    EXPECT_EQ(points.back(), (Point{4, 0}));
    // The same cubic just needed more than 8 segments, so a limit of 2 must be reported as a
    // failure rather than met with a coarser line.
    EXPECT_TRUE(flatten_collision_cubic({Point{0, 0}, Point{1, -2}, Point{3, -2}, Point{4, 0}}, 2, points).failed);
}

TEST(CurveRibbons, FlattenedPointsFollowTheCurveFromStartToEnd) {
    // Deep enough to halve the pieces several times over: every end lies on the curve, in order along it.
    const Cubic arch{Point{0, 0}, Point{2, -9}, Point{7, -9}, Point{9, 0}};
    std::vector<Point> points;
    const auto flat = flatten_collision_cubic(arch, 4096, points);
    ASSERT_FALSE(flat.failed);
    ASSERT_GE(flat.segments, 16u);
    ASSERT_EQ(points.size(), flat.segments + 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Point i is expected at parameter i / segments, which holds only if the pieces are all
        // halved to the same depth. Splitting just the more curved parts would keep the points on
        // the curve but break this check.
        const Point on_curve = cubic_point(arch, static_cast<double>(i) / static_cast<double>(flat.segments));
        EXPECT_NEAR(points[i].x, on_curve.x, 1e-12) << i;
        EXPECT_NEAR(points[i].y, on_curve.y, 1e-12) << i;
    }
}

TEST(CurveRibbons, NormalDepthOfAnArch) {
    // With both control points 1 off the chord the curve's offset is 3t(1 - t), which peaks at
    // 0.75 for t = 0.5.
    EXPECT_DOUBLE_EQ(cubic_normal_depth(1.0, 1.0), 0.75);
    EXPECT_DOUBLE_EQ(cubic_normal_depth(0.0, 0.0), 0.0);
    // A steep arch is pulled down to the depth of its chord's length.
    const Cubic steep{Point{0, 0}, Point{0.5, -8}, Point{1.5, -8}, Point{2, 0}};
    // Uncapped, the arch would be 0.75 * 8 = 6 deep over a chord of 2.
    EXPECT_NEAR(cubic_chord_depth(capped_to_chord_depth(steep)), 2.0, 1e-12);
}

TEST(CurveSegmentation, PiecesPerSystem) {
    const CurveSystemBounds systems[] = {{0.0, 0, 0.0, 30.0}, {0.0, 1, 0.0, 30.0}, {0.0, 2, 0.0, 30.0}};
    CurveInput tie = curve(false, false, end_at({{25.0, 2.5}}), end_at({{5.0 + 60.0, 2.5}}));
    const auto three = segment_curve_input(tie, 0, 2, systems, 0.6);
    ASSERT_TRUE(three.has_value());
    ASSERT_EQ(three->size(), 3u);
    EXPECT_EQ((*three)[0].kind, CurvePieceKind::First);
    EXPECT_EQ((*three)[1].kind, CurvePieceKind::Middle);
    EXPECT_EQ((*three)[2].kind, CurvePieceKind::Last);
    // The pieces stop 0.6 inside the system's edges: 30 - 0.6 = 29.4 at the break, and 0 + 0.6 =
    // 0.6 where the last system begins.
    EXPECT_EQ((*three)[0].input.end.candidate(0), (Point{29.4, 2.5}));
    EXPECT_EQ((*three)[2].input.start.candidate(0), (Point{0.6, 2.5}));
    EXPECT_TRUE((*three)[1].input.is_segment);

    // Three inputs yield no pieces: bounds for only two of the three systems spanned, a curve that
    // starts and ends in the same system, and a negative inset.
    EXPECT_FALSE(segment_curve_input(tie, 0, 2, std::span(systems).first(2), 0.6).has_value());
    EXPECT_FALSE(segment_curve_input(tie, 0, 0, systems, 0.6).has_value());
    EXPECT_FALSE(segment_curve_input(tie, 0, 1, systems, -0.1).has_value());
}

TEST(CurveSegmentation, ShortSlurPiecesAreSlantedTiesStayFlat) {
    const CurveSystemBounds systems[] = {{0.0, 0, 0.0, 30.0}, {0.0, 1, 30.0, 60.0}};
    // The first piece runs 5 staff spaces to the break, where the line from note to note is level, has risen by half
    // a space, or by 1.9 where the slur climbs steeply to its last note: each way the piece slants by one space, not
    // into a stroke. The last piece, over 8 spaces long, keeps the line's height.
    for (const double rise : {0.0, -1.5, -6.0}) {
        CurveInput slur = curve(true, true, end_at({{24.4, 3.0}}), end_at({{40.0, 3.0 + rise}}));
        const auto pieces = segment_curve_input(slur, 0, 1, systems, 0.6);
        ASSERT_TRUE(pieces.has_value());
        const CurveInput& first = (*pieces)[0].input;
        EXPECT_DOUBLE_EQ(first.end.candidate(0).y - first.start.candidate(0).y, -1.0) << rise;
        const CurveInput& last = (*pieces)[1].input;
        // The last piece starts at 30 + 0.6 = 30.6, which is 6.2 of the 15.6 from note to note. A
        // rise of -1.5 thus puts its start at about 3 - 0.6 = 2.4.
        EXPECT_NEAR(last.start.candidate(0).y, 3.0 + rise * (6.2 / 15.6), 1e-9) << rise;
    }
    const CurveInput slur = curve(true, true, end_at({{24.4, 3.0}}), end_at({{40.0, 3.0}}));

    // Only is_slur differs from the level slur, whose first piece slants by a space in the loop
    // above, so the flat result comes from that flag and not from the positions.
    CurveInput tie = slur;
    tie.is_slur = false;
    const auto tie_pieces = segment_curve_input(tie, 0, 1, systems, 0.6);
    ASSERT_TRUE(tie_pieces.has_value());
    EXPECT_EQ((*tie_pieces)[0].input.end.candidate(0).y, 3.0);
    EXPECT_EQ((*tie_pieces)[1].input.start.candidate(0).y, 3.0);
}

}  // namespace
}  // namespace stavel_layout::curves
