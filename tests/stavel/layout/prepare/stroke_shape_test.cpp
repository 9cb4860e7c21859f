/*
 * Compares strokes_shape, which turns a whole list of strokes into one shape, with the slower
 * route of making each stroke's shape and combining them. Both routes must agree, and one unusable
 * stroke makes the whole result absent.
 */
#include "stavel/layout/prepare/stroke_shape.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "stavel/layout/geometry/shape_value.h"

namespace stavel_layout::prepare {
namespace {

using shape::EngravingShape;
using shape::Point;

TEST(StrokeShape, StrokesAsOneShapeEqualTheirOwnShapesCombined) {
    // The five lines of a staff piece and a slanted stroke, at coordinates that round.
    const double thickness = 0.13;
    std::vector<Stroke> strokes;
    for (int line = 0; line < 5; ++line) {
        strokes.push_back({{101.37, 7.1 + line}, {104.91, 7.1 + line}});
    }
    // The slanted stroke adds a band that is not parallel to the axes, so agreement does not rest
    // on plain rectangles alone.
    strokes.push_back({{0.3, 0.7}, {2.9, -1.3}});
    std::vector<EngravingShape> each;
    for (const Stroke& stroke : strokes) {
        each.push_back(*stroke_shape(stroke.from, stroke.to, thickness));
    }
    const auto combined = EngravingShape::combined(each);
    const auto together = strokes_shape(strokes, thickness);
    ASSERT_TRUE(combined && together);
    EXPECT_TRUE(shape::ShapeValue::of(*combined).same_as(*together));
    EXPECT_EQ(together->bounds(), combined->bounds());
    EXPECT_EQ(together->approximation_error(), 0.0);
}

TEST(StrokeShape, StrokesAsOneShapeAreAbsentWhenAnyStrokeHasNoBand) {
    const std::vector<Stroke> strokes{{{0, 0}, {1, 0}}, {{2, 0}, {2, 0}}};
    // The second stroke starts and ends at (2, 0), so it has no direction to lay a band along. The
    // good first stroke does not rescue the list. Infinite thickness and an empty list are absent
    // too, while the last check passes that first stroke alone with a finite thickness to show
    // that it is usable.
    EXPECT_FALSE(strokes_shape(strokes, 0.1));
    EXPECT_FALSE(strokes_shape(std::span(strokes).first(1), std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(strokes_shape({}, 0.1));
    EXPECT_TRUE(strokes_shape(std::span(strokes).first(1), 0.1));
}

}  // namespace
}  // namespace stavel_layout::prepare
