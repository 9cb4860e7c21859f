#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "shape_fixtures.h"
#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/geometry/displacement_floor.h"

namespace stavel_layout::shape {
namespace {

using testing::add_polygon;
using testing::box;
using testing::box_geometry;
using testing::regular_polygon;
using testing::with_error;
constexpr auto kWith = DisplacementQueryPolicy::WithApproximationError;
constexpr std::array kDirections{MoveDirection::Left, MoveDirection::Right, MoveDirection::Up, MoveDirection::Down};

EngravingShape polygon(const std::vector<Point>& points) {
    metrics::GlyphOutline outline;
    add_polygon(outline, points);
    return EngravingShape::local(std::make_shared<const ShapeGeometry>(*ShapeGeometry::from_glyph_outline(outline)));
}

/// Five lines of a staff, a staff space apart and 0.11 thick, from x0 to x1, as one shape of five bands.
EngravingShape staff_piece(double x0, double x1) {
    std::vector<EngravingShape> lines;
    for (int line = 0; line < 5; ++line) {
        lines.push_back(box(x0, line - 0.055, x1, line + 0.055));
    }
    return *EngravingShape::union_of(lines);
}

/// A notehead-like oval of 24 straight sides around the centre, 1.3 wide and 1.06 high.
EngravingShape oval(Point centre) {
    std::vector<Point> points = regular_polygon({0, 0}, 1.0, 24, false);
    for (Point& p : points) {
        p = {centre.x + 0.65 * p.x, centre.y + 0.53 * p.y};
    }
    return polygon(points);
}

// Whatever the floor settles, the walk of the same question would have found beyond the limit too.
void expect_floor_agrees_with_walk(const EngravingShape& moving, const EngravingShape& obstacle, double clearance,
                                   int& settled) {
    for (const MoveDirection direction : kDirections) {
        const auto whole = moving.minimum_displacement_with_query_policy(obstacle, direction, kWith, clearance);
        const double answer = whole ? whole->distance : 0.0;
        for (const double limit : {0.0, answer * 0.5, answer - 1e-3, answer - 1e-9, answer, answer + 1e-3}) {
            if (!displacement_floor_beyond(moving, obstacle, direction, clearance, limit)) {
                continue;
            }
            ++settled;
            ASSERT_TRUE(whole) << static_cast<int>(direction) << " " << limit;
            EXPECT_GT(whole->distance, limit + 1e-7 * (1.0 + std::fabs(limit)))
                << static_cast<int>(direction) << " " << limit;
            const LimitedDisplacement limited =
                minimum_displacement_up_to(moving, obstacle, direction, clearance, limit);
            EXPECT_TRUE(limited.beyond_limit);
            EXPECT_FALSE(limited.found);
        }
    }
}

TEST(DisplacementFloor, SettlesOnlyQuestionsWhoseWalkLiesBeyondTheLimit) {
    std::mt19937_64 random(20261230);
    std::uniform_real_distribution<double> offset(-1.5, 1.5);
    std::uniform_real_distribution<double> size(0.05, 2.0);
    int settled = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const auto random_box = [&] {
            const double x = offset(random);
            const double y = offset(random);
            return box(x, y, x + size(random), y + size(random));
        };
        const EngravingShape rectangle = random_box();
        const EngravingShape other = trial % 3 == 0
                                         ? random_box()
                                         : polygon(regular_polygon({offset(random), offset(random)}, size(random),
                                                                   3 + trial % 9, trial % 2 == 0));
        expect_floor_agrees_with_walk(rectangle, other, 0.2, settled);
        expect_floor_agrees_with_walk(other, rectangle, 0.2, settled);
    }
    EXPECT_GT(settled, 300);
}

// A head on the middle line of its staff: the staff would have to move by about the head's height to clear it up or
// down, and sideways by far more, which the floor knows from the lines' boxes and the head's vertices alone.
TEST(DisplacementFloor, StaffPieceMovedSidewaysPastANoteheadOnItsLine) {
    const EngravingShape staff = staff_piece(-3.0, 6.0);
    const EngravingShape head = oval({1.5, 2.0});
    int settled = 0;
    expect_floor_agrees_with_walk(staff, head, 0.2, settled);
    const auto up = staff.minimum_displacement_with_query_policy(head, MoveDirection::Up, kWith, 0.0);
    ASSERT_TRUE(up);
    for (const MoveDirection sideways : {MoveDirection::Left, MoveDirection::Right}) {
        EXPECT_TRUE(displacement_floor_beyond(staff, head, sideways, 0.2, up->distance));
        const LimitedDisplacement limited = minimum_displacement_up_to(staff, head, sideways, 0.2, up->distance);
        EXPECT_TRUE(limited.beyond_limit);
    }
    EXPECT_GT(settled, 4);
}

// The walk keeps only moves longer than the tolerance, so a limit below zero is passed only by a move it finds:
// where the one region pair whose bands meet just touches, the question finds no move at all.
TEST(DisplacementFloor, ABelowZeroLimitIsPassedOnlyByAMoveTheWalkFinds) {
    const EngravingShape moving = *EngravingShape::union_of(std::vector{box(0, -3, 1, -2), box(5, 0, 6, 1)});
    const EngravingShape obstacle = box(0, -2, 1, -1);
    ASSERT_FALSE(moving.minimum_displacement_with_query_policy(obstacle, MoveDirection::Up, kWith, 0.0));
    const LimitedDisplacement limited = minimum_displacement_up_to(moving, obstacle, MoveDirection::Up, 0.0, -1e-3);
    EXPECT_FALSE(limited.beyond_limit);
    EXPECT_FALSE(limited.found);
}

TEST(DisplacementFloor, LeavesToTheWalkWhatItCannotTell) {
    const EngravingShape rectangle = box(0, 0, 1, 1);
    struct Case {
        const char* what;
        EngravingShape moving;
        EngravingShape obstacle;
    };
    const std::vector<Case> cases{
        {"two shapes without a rectangle", polygon(regular_polygon({0.5, 0.5}, 0.7, 7, false)),
         polygon(regular_polygon({0.8, 0.6}, 0.7, 5, false))},
        {"a shape with an approximation error", EngravingShape::local(with_error(box_geometry(0, 0, 1, 1), 0.01)),
         rectangle},
        {"bands too thin to sample", rectangle, box(0.99999999, 0.99999999, 3, 3)},
        // The only vertices inside the band lie 5e-8 apart in y, so that a walk may thin one of them away.
        {"vertices too close to tell", rectangle,
         polygon(
             {{2.0, 0.5}, {-1.0, 0.5 + 5e-8}, {-1.5, -1.0}, {2.5, -1.0}, {2.5, 2.0}, {-1.5, 2.0}, {-1.0, 0.5 + 1e-7}})},
        {"shapes apart across every move", rectangle, box(5, 5, 6, 6)},
    };
    for (const Case& c : cases) {
        for (const MoveDirection direction : kDirections) {
            EXPECT_FALSE(displacement_floor_beyond(c.moving, c.obstacle, direction, 0.2, 0.0))
                << c.what << " " << static_cast<int>(direction);
        }
    }
}

}  // namespace
}  // namespace stavel_layout::shape
