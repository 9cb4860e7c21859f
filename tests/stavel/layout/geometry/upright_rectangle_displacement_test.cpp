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

/// The same box as a contour of five points, one more halfway up its left side: the walk reads it as it reads the box,
/// but it is not an upright rectangle of four corners, so its questions are walked.
EngravingShape walked_box(double x0, double y0, double x1, double y1) {
    metrics::GlyphOutline outline;
    add_polygon(outline, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, (y0 + y1) / 2}});
    return EngravingShape::local(std::make_shared<const ShapeGeometry>(*ShapeGeometry::from_glyph_outline(outline)));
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

}  // namespace
}  // namespace stavel_layout::shape
