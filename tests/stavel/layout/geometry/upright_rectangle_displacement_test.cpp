#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "shape_fixtures.h"
#include "stavel/layout/geometry/displacement.h"

namespace stavel_layout::shape {
namespace {

using testing::add_polygon;
using testing::box;
constexpr auto kWith = DisplacementQueryPolicy::WithApproximationError;

EngravingShape polygon_shape(const std::vector<Point>& points) {
    metrics::GlyphOutline outline;
    add_polygon(outline, points);
    return EngravingShape::local(std::make_shared<const ShapeGeometry>(*ShapeGeometry::from_glyph_outline(outline)));
}

/// The same box as a contour of five points, one more halfway up its left side: the walk reads it as it reads the box,
/// but it is not an upright rectangle of four corners, so its questions are walked.
EngravingShape walked_box(double x0, double y0, double x1, double y1) {
    return polygon_shape({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, (y0 + y1) / 2}});
}

/// The same with the fifth point halfway along its lower side instead: a walk from side to side reads it as it reads
/// the box, as the point lies on a side that runs across its levels.
EngravingShape walked_box_across(double x0, double y0, double x1, double y1) {
    return polygon_shape({{x0, y0}, {(x0 + x1) / 2, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Two upright rectangles are answered from their boxes: the distance and where it is measured are the walk's, to the
// bit, in every direction, with and without a limit.
TEST(UprightRectangleDisplacement, BoxesAnswerAsTheWalkOfTheirPairDoes) {
    std::mt19937_64 random(20261230);
    std::uniform_real_distribution<double> place(-3.0, 3.0);
    std::uniform_real_distribution<double> size(1e-3, 4.0);
    std::uniform_real_distribution<double> clearance(0.0, 0.5);
    int answered = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        std::array<double, 8> c{};
        for (std::size_t k = 0; k < 4; ++k) {
            c[2 * k] = place(random);
            c[2 * k + 1] = c[2 * k] + size(random);
        }
        const EngravingShape moving = box(c[0], c[2], c[1], c[3]);
        const EngravingShape obstacle = box(c[4], c[6], c[5], c[7]);
        const EngravingShape walked_moving = walked_box(c[0], c[2], c[1], c[3]);
        const EngravingShape walked_obstacle = walked_box(c[4], c[6], c[5], c[7]);
        const double gap = clearance(random);
        for (const MoveDirection direction :
             {MoveDirection::Left, MoveDirection::Right, MoveDirection::Up, MoveDirection::Down}) {
            const auto found = moving.minimum_displacement_with_query_policy(obstacle, direction, kWith, gap);
            EXPECT_EQ(found, walked_moving.minimum_displacement_with_query_policy(obstacle, direction, kWith, gap));
            EXPECT_EQ(found, moving.minimum_displacement_with_query_policy(walked_obstacle, direction, kWith, gap));
            answered += found ? 1 : 0;
            const double limit = found ? found->distance : 0.0;
            EXPECT_EQ(minimum_displacement_up_to(moving, obstacle, direction, gap, limit).found, found);
        }
    }
    EXPECT_GT(answered, 300);
}

// An upright rectangle against other ink (a polygon, a ring with a hole) is read from its box and ends without its
// sweep: every question answers as it does for the rectangle's walked outline, to the bit, in every direction and
// either role, with and without a limit, both vertical moves at once and the shift below.
TEST(UprightRectangleDisplacement, ARectangleAgainstOtherInkAnswersAsItsWalkedOutlineDoes) {
    std::mt19937_64 random(20261231);
    std::uniform_real_distribution<double> place(-3.0, 3.0);
    std::uniform_real_distribution<double> size(1e-3, 4.0);
    std::uniform_real_distribution<double> radius(0.05, 2.0);
    std::uniform_real_distribution<double> clearance(0.0, 0.5);
    std::uniform_int_distribution<int> sides(3, 9);
    int answered = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const double x0 = place(random);
        const double y0 = place(random);
        const double x1 = x0 + size(random);
        const double y1 = y0 + size(random);
        const Point centre{place(random), place(random)};
        const EngravingShape ink =
            trial % 3 == 0
                ? testing::ring(centre, 1.5 * radius(random), 0.02)
                : polygon_shape(testing::regular_polygon(centre, radius(random), sides(random), trial % 2 == 0));
        const EngravingShape rectangle = box(x0, y0, x1, y1);
        const double gap = clearance(random);
        for (const MoveDirection direction :
             {MoveDirection::Left, MoveDirection::Right, MoveDirection::Up, MoveDirection::Down}) {
            const EngravingShape walked =
                is_vertical(direction) ? walked_box(x0, y0, x1, y1) : walked_box_across(x0, y0, x1, y1);
            const auto moved = rectangle.minimum_displacement_with_query_policy(ink, direction, kWith, gap);
            EXPECT_EQ(moved, walked.minimum_displacement_with_query_policy(ink, direction, kWith, gap));
            const auto pushed = ink.minimum_displacement_with_query_policy(rectangle, direction, kWith, gap);
            EXPECT_EQ(pushed, ink.minimum_displacement_with_query_policy(walked, direction, kWith, gap));
            answered += (moved ? 1 : 0) + (pushed ? 1 : 0);
            const double limit = moved ? moved->distance / 2 : 0.0;
            const auto limited = minimum_displacement_up_to(rectangle, ink, direction, gap, limit);
            const auto walked_limited = minimum_displacement_up_to(walked, ink, direction, gap, limit);
            EXPECT_EQ(limited.found, walked_limited.found);
            EXPECT_EQ(limited.beyond_limit, walked_limited.beyond_limit);
        }
        const EngravingShape walked = walked_box(x0, y0, x1, y1);
        EXPECT_EQ(rectangle.minimum_vertical_displacements_with_policy(ink, kWith, gap, 2 * gap),
                  walked.minimum_vertical_displacements_with_policy(ink, kWith, gap, 2 * gap));
        EXPECT_EQ(ink.minimum_vertical_displacements_with_policy(rectangle, kWith, gap, 2 * gap),
                  ink.minimum_vertical_displacements_with_policy(walked, kWith, gap, 2 * gap));
        EXPECT_EQ(rectangle.signed_vertical_shift_below_exceeding(ink, std::nullopt, gap),
                  walked.signed_vertical_shift_below_exceeding(ink, std::nullopt, gap));
        EXPECT_EQ(ink.signed_vertical_shift_below_exceeding(rectangle, std::nullopt, gap),
                  ink.signed_vertical_shift_below_exceeding(walked, std::nullopt, gap));
    }
    EXPECT_GT(answered, 600);
}

}  // namespace
}  // namespace stavel_layout::shape
