/*
 * Checks how far one shape must move left, right, up or down to keep a given clearance from
 * another, first on boxes whose answers can be worked out by hand, then on random outlines. Up
 * means towards smaller y, so an upward move takes the mover's largest y past the obstacle's
 * smallest. The random tests compare the queries with a dense sampling of the flattened contours,
 * with a sibling query, or with the answers of an obstacle's parts merged in order. The last tests
 * select boxes through the region index and query two rows of 40,000 boxes against each other.
 * Fixed seeds drive the draws, and counters in three tests make sure that enough queries gave an
 * answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "shape_fixtures.h"
#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/geometry/prepared_collision.h"
#include "stavel/layout/geometry/region_index.h"

namespace stavel_layout::shape {
namespace {

using testing::box;
using testing::box_geometry;
using testing::with_error;
// Counts the approximation errors of both shapes, so errors of 0.01 and 0.02 lengthen the answer
// by at least 0.03 compared with the other policy, rounding aside.
constexpr auto kWith = DisplacementQueryPolicy::WithApproximationError;
// Measures the outlines as they stand, so a shape that carries an error gets the same distance and
// contact as its exact twin.
constexpr auto kIgnore = DisplacementQueryPolicy::IgnoreApproximationError;

// The mover's bottom at y = 1 has to reach the obstacle's top at y = 0 and then go 0.5 further,
// which makes 1.5. The comparisons are exact because these numbers have no rounding to excuse.
TEST(Displacement, CoincidentUnitSquaresMovingUpNeedExactlyTheirHeightPlusClearance) {
    const auto d =
        box(0, 0, 1, 1).minimum_displacement_with_query_policy(box(0, 0, 1, 1), MoveDirection::Up, kWith, 0.5);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->distance, 1.5);
    // The contact is compared to the bit as well, so this pins down which point the query reports:
    // one just inside the left edge, not on it, and halfway down the squares.
    EXPECT_EQ(d->contact, (Point{8e-9, 0.5}));

    const auto fuzzy = EngravingShape::local(with_error(box_geometry(0, 0, 1, 1), 0.1));
    EXPECT_EQ(fuzzy.minimum_displacement_with_query_policy(fuzzy, MoveDirection::Up, kIgnore, 0.5), d);
    const auto counted = fuzzy.minimum_displacement_with_query_policy(fuzzy, MoveDirection::Up, kWith, 0.5);
    ASSERT_TRUE(counted);
    // Both sides of the query are the same fuzzy square, so its error of 0.1 counts twice. Only a
    // lower bound is checked, since the error-aware answer may be longer than the plain sum.
    EXPECT_GE(counted->distance, 1.5 + 0.2);
}

// Each distance runs from the mover's trailing side to the obstacle's far side, plus 0.1. Left
// takes a's right edge 1 to b's left edge 0.5, and right takes a's left edge 0 to b's right edge
// 3. Up takes a's bottom 1 to b's top 0.25, and down takes a's top 0 to b's bottom 0.75. Since b
// is off centre in x, mixing up left and right would show.
TEST(Displacement, EachDirectionMeasuresTheFacingSides) {
    const EngravingShape a = box(0, 0, 1, 1);
    const EngravingShape b = box(0.5, 0.25, 3, 0.75);
    struct Case {
        MoveDirection direction;
        double distance;
    };
    for (const Case c : {Case{MoveDirection::Left, 0.5 + 0.1}, Case{MoveDirection::Right, 3 + 0.1},
                         Case{MoveDirection::Up, 0.75 + 0.1}, Case{MoveDirection::Down, 0.75 + 0.1}}) {
        const auto d = a.minimum_displacement_with_query_policy(b, c.direction, kWith, 0.1);
        ASSERT_TRUE(d) << static_cast<int>(c.direction);
        EXPECT_NEAR(d->distance, c.distance, 1e-12) << static_cast<int>(c.direction);
    }
}

// Builds a shape with straight sides from one closed contour. The outline's result is dereferenced
// without a check, so the points must form an outline that the geometry accepts.
EngravingShape polygon(const std::vector<Point>& points) {
    metrics::GlyphOutline outline;
    testing::add_polygon(outline, points);
    return EngravingShape::local(std::make_shared<const ShapeGeometry>(*ShapeGeometry::from_glyph_outline(outline)));
}

// Next to a sharp tip the ink is narrower than 1e-9 at the sample just inside the tip's level, so only the tip itself
// shows how far the shape reaches there: without it the answer is that of the wedge's far end.
TEST(Displacement, SharpTipsAtAVertexLevelCount) {
    struct Case {
        std::vector<Point> wedge;
        Bounds obstacle;
        MoveDirection direction;
        double distance;
    };
    // In the first case the tip at x = 1 must pass the obstacle's left edge at 0, a move of 1.0,
    // while the wedge's far end reaches only x = 0.95. The second case is the same in y, and in
    // the third the tip gives 0.5 - 0 = 0.5 against 0.45 for the far end. The tolerance of 1e-7 is
    // far smaller than that gap of 0.05, so an answer that misses the tip fails.
    const Case cases[] = {
        {{{1, 0}, {0.9, 1}, {0.95, 1}}, {0, -1, 2, 2}, MoveDirection::Left, 1.0},
        {{{0, 1}, {1, 0.9}, {1, 0.95}}, {-1, 0, 2, 2}, MoveDirection::Up, 1.0},
        {{{0, 0}, {1, 0.1}, {1, 0.05}}, {-1, -2, 2, 0.5}, MoveDirection::Down, 0.5},
    };
    for (const Case& c : cases) {
        const EngravingShape wedge = polygon(c.wedge);
        const EngravingShape obstacle = box(c.obstacle.min_x, c.obstacle.min_y, c.obstacle.max_x, c.obstacle.max_y);
        const auto d = wedge.minimum_displacement_with_query_policy(obstacle, c.direction, kIgnore, 0.0);
        ASSERT_TRUE(d) << static_cast<int>(c.direction);
        EXPECT_NEAR(d->distance, c.distance, 1e-7) << static_cast<int>(c.direction);
        if (c.direction == MoveDirection::Down) {
            // The signed shift has to see the tip too. Without a value to exceed it returns the
            // shift itself, which here equals the downward move.
            const auto shift = wedge.signed_vertical_shift_below_exceeding(obstacle, std::nullopt, 0.0);
            ASSERT_TRUE(shift);
            EXPECT_NEAR(shift->distance, c.distance, 1e-7);
        }
    }
}

TEST(Displacement, ClearanceValidityAndClearBoxes) {
    const EngravingShape a = box(0, 0, 1, 1);
    EXPECT_TRUE(a.minimum_displacement_with_query_policy(a, MoveDirection::Up, kWith, -0.0));
    // The shape is tested against itself, where a valid clearance does need a move, so an empty
    // result here can only mean that the clearance was refused. Negative zero is accepted above
    // because it compares equal to zero.
    for (const double bad : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(a.minimum_displacement_with_query_policy(a, MoveDirection::Up, kWith, bad));
    }
    // Moving up, a shape already above the obstacle by more than the clearance needs nothing.
    const EngravingShape above = box(0, 0, 1, 1);
    const EngravingShape below = box(0, 5, 1, 6);
    EXPECT_FALSE(above.minimum_displacement_with_query_policy(below, MoveDirection::Up, kWith, 0.5));
    // The order of the two queries matters. The error-aware one settles this pair from the boxes,
    // with a gap of 4 against a clearance of 0.5, and builds nothing. The exact one builds the
    // collision structures even though its answer is empty too, so asking it first would spoil
    // this check.
    EXPECT_FALSE(above.collision_structures_built());
    EXPECT_FALSE(above.minimum_displacement_with_query_policy(below, MoveDirection::Up, kIgnore, 0.5));
    EXPECT_TRUE(above.collision_structures_built());
}

TEST(Displacement, ExactShapesAreComparedInsideTheirBoxes) {
    // An L: a tall stem at the left and a foot along the bottom; a small square sits in the empty corner, 1 above
    // the foot and 1 right of the stem.
    const auto ell = *EngravingShape::combined(std::vector{box(0, 0, 1, 4), box(0, 3, 4, 4)});
    const EngravingShape corner = box(2, 1, 3, 2);
    // The bounding box of the L surrounds the square, so boxes alone would ask for a move. Inside
    // it the square's bottom at 2 is 1 above the foot's top at 3, and its left side at 2 is 1
    // right of the stem, both more than the clearance of 0.5.
    EXPECT_FALSE(corner.minimum_displacement_with_query_policy(ell, MoveDirection::Up, kWith, 0.5));
    EXPECT_FALSE(corner.minimum_displacement_with_query_policy(ell, MoveDirection::Right, kWith, 0.5));
    const auto up = corner.minimum_displacement_with_query_policy(ell, MoveDirection::Up, kWith, 1.5);
    ASSERT_TRUE(up);
    // The gap of 1 to the foot is 0.5 short of the clearance of 1.5.
    EXPECT_EQ(up->distance, 0.5);
    // Moving down means passing below the foot.
    const auto down = corner.minimum_displacement_with_query_policy(ell, MoveDirection::Down, kWith, 0.5);
    ASSERT_TRUE(down);
    // The square's top at 1 must pass the foot's bottom at 4 and go 0.5 further: 4 - 1 + 0.5 =
    // 3.5.
    EXPECT_EQ(down->distance, 3.5);
}

TEST(Displacement, NearTiesGoToTheSmallerContactPoint) {
    // The right box asks for a move of 1 and the left one for 1 + 5e-10, which is close enough to
    // count as a tie. The right box is listed first, so the answer has to change over to the left
    // one, and it must take distance and contact from the same box.
    const auto obstacle = *EngravingShape::combined(std::vector{box(5, 0, 6, 1), box(0, -5e-10, 1, 1)});
    const auto d = box(0, 0, 6, 1).minimum_displacement_with_query_policy(obstacle, MoveDirection::Up, kWith, 0);
    ASSERT_TRUE(d);
    EXPECT_LT(d->contact.x, 1);
    EXPECT_EQ(d->distance, 1 + 5e-10);
}

TEST(Displacement, BothVerticalMovesAreMeasuredInOneQuery) {
    const EngravingShape a = box(0, 0, 1, 1);
    const EngravingShape below = box(0, 2, 1, 3);
    // The clearances are passed as up, then down, and the results come back in the same order. Up
    // needs nothing, because a's bottom at 1 is already 1 above the obstacle's top at 2. Down
    // needs 3 - 0 + 0.5 = 3.5.
    const auto [up, down] = a.minimum_vertical_displacements_with_policy(below, kWith, 0.5, 0.5);
    EXPECT_FALSE(up);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->distance, 3.5);

    // Different clearances for the two directions would reveal a swap: 1 + 0.5 going up and 1 +
    // 0.25 going down.
    const auto [up_self, down_self] = a.minimum_vertical_displacements_with_policy(a, kWith, 0.5, 0.25);
    ASSERT_TRUE(up_self && down_self);
    EXPECT_EQ(up_self->distance, 1.5);
    EXPECT_EQ(down_self->distance, 1.25);
}

// A limited query answers exactly up to its limit and past it says only that the answer lies beyond.
TEST(Displacement, LimitedQueryAnswersUpToItsLimit) {
    const EngravingShape a = box(0, 0, 1, 1);
    const EngravingShape behind = box(-6, 0, -5, 1);  // already clear of a move to the right
    struct Case {
        const EngravingShape* obstacle;
        double limit;
        std::optional<double> distance;
        bool beyond;
    };
    // Against itself the square needs 1 + 0.25 = 1.25 to the right. A limit of exactly 1.25 still
    // returns the answer, and a limit of 1.0 returns only the flag. The obstacle behind ends at x
    // = -5, so no move is needed and the flag stays off even with a limit of 0: an empty result
    // means "beyond" only when the flag says so.
    for (const Case& c : {Case{&a, 2.0, 1.25, false}, Case{&a, 1.25, 1.25, false}, Case{&a, 1.0, std::nullopt, true},
                          Case{&behind, 0.0, std::nullopt, false}}) {
        const LimitedDisplacement found =
            minimum_displacement_up_to(a, *c.obstacle, MoveDirection::Right, 0.25, c.limit);
        EXPECT_EQ(found.beyond_limit, c.beyond) << c.limit;
        ASSERT_EQ(found.found.has_value(), c.distance.has_value()) << c.limit;
        if (c.distance) {
            EXPECT_EQ(found.found->distance, *c.distance);
        }
    }
}

TEST(SignedVerticalShift, BoundFromBoxesAndExactShiftBelowIt) {
    const EngravingShape a = box(0, 0, 1, 1);
    const EngravingShape b = box(0, 3, 1, 4);
    // To lie below b, the top of a at 0 must pass b's bottom at 4 and go 0.5 further. The bound
    // from the boxes equals the exact shift here only because both shapes are boxes. The box at x
    // = 2 to 3 shares no abscissa with a, so it has no bound at all.
    EXPECT_EQ(a.signed_vertical_shift_below_bound(b, 0.5), 4.5);
    const auto exact = a.signed_vertical_shift_below_exceeding(b, std::nullopt, 0.5);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->distance, 4.5);
    EXPECT_FALSE(a.signed_vertical_shift_below_bound(box(2, 0, 3, 1), 0.5));

    // A new shape is needed because the exact query above may already have built the structures of
    // a. The bound of 4.5 does not exceed the given 4.5, so the boxes alone rule out a larger
    // shift.
    const EngravingShape fresh = box(0, 0, 1, 1);
    EXPECT_FALSE(fresh.signed_vertical_shift_below_exceeding(b, 4.5, 0.5));
    EXPECT_FALSE(fresh.collision_structures_built());

    // Already far below: a negative shift says it could move up.
    const auto up = box(0, 10, 1, 11).signed_vertical_shift_below_exceeding(b, std::nullopt, 0.5);
    ASSERT_TRUE(up);
    // The bottom of b at 4 less the mover's top at 10, plus 0.5, gives -5.5. Unlike a
    // displacement, a signed shift is returned even when it is negative.
    EXPECT_EQ(up->distance, -5.5);
}

// ---- Agreement with a brute-force reference ----

/// A random closed glyph-like outline: a wobbly star-shaped contour drawn with cubic pieces.
metrics::GlyphOutline random_outline(std::mt19937_64& random, Point centre) {
    std::uniform_real_distribution<double> radius(0.4, 1.2);
    std::uniform_int_distribution<int> count(5, 11);
    const int n = count(random);
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) {
        // The angles are evenly spaced and only the radius varies, so the vertices go round the
        // centre in order and the contour does not cross itself at the corners.
        const double angle = 2 * std::numbers::pi * i / n;
        const double r = radius(random);
        points.push_back({centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)});
    }
    metrics::GlyphOutline outline;
    outline.commands.push_back(metrics::MoveTo{points[0]});
    for (int i = 0; i < n; ++i) {
        const Point p = points[i];
        // The index wraps, so the last cubic ends at the starting point and closing the contour
        // adds no further edge.
        const Point q = points[(i + 1) % n];
        const Point m{(p.x + q.x) / 2, (p.y + q.y) / 2};
        // Control points pulled toward the centre keep the contour simple.
        const Point c{m.x + (centre.x - m.x) * 0.2, m.y + (centre.y - m.y) * 0.2};
        outline.commands.push_back(metrics::CubicTo{c, c, q});
    }
    outline.commands.push_back(metrics::Close{});
    return outline;
}

// The contour is closed implicitly: the last point joins the first, which need not be repeated.
struct Polygon {
    std::vector<Point> points;
};

/// The y extent of a simple polygon's ink on the vertical line at x, from every edge crossing.
std::optional<std::pair<double, double>> brute_extent(const Polygon& polygon, double x) {
    // The extent starts inverted, so a line that meets no edge leaves lo above hi, and that is how
    // the empty result is recognised below.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    const auto& p = polygon.points;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Point a = p[i];
        const Point b = p[(i + 1) % p.size()];
        // Both ends are included and either direction of the edge is accepted, so a vertex exactly
        // at x is found through both of its edges. A sharp tip at the outline's end therefore
        // still counts.
        if ((a.x <= x && x <= b.x) || (b.x <= x && x <= a.x)) {
            // A vertical edge has no slope to divide by, so both of its ends go into the extent.
            if (a.x == b.x) {
                lo = std::min({lo, a.y, b.y});
                hi = std::max({hi, a.y, b.y});
            } else {
                const double y = a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
        }
    }
    if (lo > hi) {
        return std::nullopt;
    }
    return std::pair{lo, hi};
}

/// The upward displacement by dense sampling: the largest gap between the mover's lowest and the obstacle's highest
/// ink at any common abscissa, at every vertex abscissa and on a fine grid between them.
std::optional<double> brute_up(const Polygon& moving, const Polygon& obstacle, double clearance) {
    std::vector<double> xs;
    for (const Polygon* p : {&moving, &obstacle}) {
        for (const Point& v : p->points) {
            xs.push_back(v.x);
        }
    }
    std::ranges::sort(xs);
    std::vector<double> samples;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        for (int k = 0; k <= 16; ++k) {
            // Each interval gets 17 samples including its two ends, so the vertex abscissas
            // themselves are sampled, apart from rounding. Repeated abscissas merely give the same
            // sample again.
            samples.push_back(xs[i] + (xs[i + 1] - xs[i]) * k / 16);
        }
    }
    std::optional<double> best;
    for (const double x : samples) {
        const auto a = brute_extent(moving, x);
        const auto b = brute_extent(obstacle, x);
        if (a && b) {
            // The mover's bottom less the obstacle's top is how far up it must go at this
            // abscissa. A bottom at 1.0 over a top at 0.6 with a clearance of 0.25 gives 0.65.
            // Abscissas where only one shape has ink put no demand on the move.
            const double d = a->second - b->first + clearance;
            best = best ? std::max(*best, d) : d;
        }
    }
    // A move that is not longer than the tolerance counts as none, so that an empty result can be
    // compared with the query's own.
    if (best && *best <= 1e-9) {
        return std::nullopt;
    }
    return best;
}

TEST(Displacement, AgreesWithABruteForceReferenceOnRandomGlyphPairs) {
    std::mt19937_64 random(20261228);
    std::uniform_real_distribution<double> offset(-1.5, 1.5);
    int compared = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const auto ga = ShapeGeometry::from_glyph_outline(random_outline(random, {0, 0}));
        const auto gb = ShapeGeometry::from_glyph_outline(random_outline(random, {offset(random), offset(random)}));
        ASSERT_TRUE(ga && gb);
        const auto a = EngravingShape::local(std::make_shared<const ShapeGeometry>(*ga));
        const auto b = EngravingShape::local(std::make_shared<const ShapeGeometry>(*gb));
        // The reference reads the flattened contour from the shape's prepared form, so it measures
        // straight edges and not the cubic curves. Taking the first region and contour is enough
        // because the random outline has a single contour.
        auto polygon = [](const EngravingShape& s) {
            const auto contour = s.prepared_collision().regions[0].contours()[0];
            return Polygon{{contour.begin(), contour.end()}};
        };
        const auto expected = brute_up(polygon(a), polygon(b), 0.25);
        const auto got = a.minimum_displacement_with_query_policy(b, MoveDirection::Up, kWith, 0.25);
        ASSERT_EQ(expected.has_value(), got.has_value()) << trial;
        if (got) {
            // The reference samples a grid, so it can only fall short of the true maximum, never exceed it.
            EXPECT_GE(got->distance, *expected - 1e-7) << trial;
            EXPECT_LE(got->distance, *expected + 1e-6) << trial;
            ++compared;
        }
        // The exact walk, which passes over bands whose outermost ink already keeps clear, solves the same problem.
        const auto exact = a.minimum_displacement_with_query_policy(b, MoveDirection::Up, kIgnore, 0.25);
        // An expected move between 1e-9 and 1e-6 is checked by neither branch, since so close to
        // contact the exact walk may find a tiny move or none.
        if (expected && *expected > 1e-6) {
            ASSERT_TRUE(exact) << trial;
            EXPECT_NEAR(exact->distance, *expected, 1e-6) << trial;
        } else if (!expected) {
            EXPECT_FALSE(exact && exact->distance > 1e-6) << trial;
        }
        // The signed shift that puts a below b is the downward displacement of the same contact problem.
        const auto shift = a.signed_vertical_shift_below_exceeding(b, std::nullopt, 0.25);
        const auto down = a.minimum_displacement_with_query_policy(b, MoveDirection::Down, kIgnore, 0.25);
        // When no downward move is needed there is nothing to compare, because the signed shift
        // may then be zero or negative.
        if (down) {
            ASSERT_TRUE(shift);
            EXPECT_NEAR(shift->distance, down->distance, 1e-12) << trial;
        }
    }
    // Pairs that need no move compare no distances, so this keeps the test from passing on empty
    // answers alone.
    EXPECT_GT(compared, 50);
}

TEST(Displacement, ErrorAwareAnswersNeverFallBelowExactOnes) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> offset(-1.5, 1.5);
    for (int trial = 0; trial < 60; ++trial) {
        const auto ga = ShapeGeometry::from_glyph_outline(random_outline(random, {0, 0}));
        const auto gb = ShapeGeometry::from_glyph_outline(random_outline(random, {offset(random), offset(random)}));
        const auto a =
            EngravingShape::local(std::make_shared<const ShapeGeometry>(*ga->with_approximation_error(0.01)));
        const auto b =
            EngravingShape::local(std::make_shared<const ShapeGeometry>(*gb->with_approximation_error(0.02)));
        for (const MoveDirection direction :
             {MoveDirection::Left, MoveDirection::Right, MoveDirection::Up, MoveDirection::Down}) {
            const auto exact = a.minimum_displacement_with_query_policy(b, direction, kIgnore, 0.1);
            const auto safe = a.minimum_displacement_with_query_policy(b, direction, kWith, 0.1);
            // An empty exact answer demands nothing of the other one, since the errors alone may
            // bring two shapes within the clearance.
            if (exact) {
                ASSERT_TRUE(safe) << trial;
                EXPECT_GE(safe->distance, exact->distance + 0.03 - 1e-9) << trial;
            }
        }
        EXPECT_EQ(a.overlaps(b) || !b.overlaps(a), true);
    }
}

// A combined obstacle passes over region pairs that cannot change the best answer so far; what it answers must be
// exactly what its parts answer one by one, merged in their order.
TEST(Displacement, CombinedObstacleAnswersWhatItsPartsAnswerInOrder) {
    std::mt19937_64 random(20261229);
    std::uniform_real_distribution<double> spread(-3.0, 3.0);
    int answered = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const auto gm = ShapeGeometry::from_glyph_outline(random_outline(random, {0, 0}));
        ASSERT_TRUE(gm);
        // Every second trial gives the mover an approximation error, so both policies meet exact
        // movers and inexact ones.
        const bool fuzzy = trial % 2 == 1;
        const auto moving = EngravingShape::local(
            std::make_shared<const ShapeGeometry>(fuzzy ? *gm->with_approximation_error(0.01) : *gm));
        std::vector<EngravingShape> parts;
        for (int k = 0; k < 8; ++k) {
            const auto g = ShapeGeometry::from_glyph_outline(random_outline(random, {spread(random), spread(random)}));
            ASSERT_TRUE(g);
            parts.push_back(EngravingShape::local(std::make_shared<const ShapeGeometry>(*g)));
        }
        const auto obstacle = EngravingShape::union_of(parts);
        ASSERT_TRUE(obstacle);
        for (const auto policy : {kIgnore, kWith}) {
            for (const MoveDirection direction :
                 {MoveDirection::Left, MoveDirection::Right, MoveDirection::Up, MoveDirection::Down}) {
                // Near ties are settled with a tolerance, so the result can depend on the order of
                // the offers. The parts are therefore offered in the order in which they were
                // joined, and the whole displacement is compared, contact included.
                DisplacementMerge merged;
                for (const EngravingShape& part : parts) {
                    if (const auto d = moving.minimum_displacement_with_query_policy(part, direction, policy, 0.1)) {
                        merged.offer(*d);
                    }
                }
                const auto whole = moving.minimum_displacement_with_query_policy(*obstacle, direction, policy, 0.1);
                EXPECT_EQ(whole, merged.best()) << trial << " " << static_cast<int>(direction);
                answered += whole ? 1 : 0;
            }
            DisplacementMerge up;
            DisplacementMerge down;
            for (const EngravingShape& part : parts) {
                const auto [u, d] = moving.minimum_vertical_displacements_with_policy(part, policy, 0.1, 0.2);
                if (u) {
                    up.offer(*u);
                }
                if (d) {
                    down.offer(*d);
                }
            }
            const auto [u, d] = moving.minimum_vertical_displacements_with_policy(*obstacle, policy, 0.1, 0.2);
            EXPECT_EQ(u, up.best()) << trial;
            EXPECT_EQ(d, down.best()) << trial;
        }
    }
    EXPECT_GT(answered, 100);
}

// A long text is one shape of thousands of regions. A query against it walks only the regions its index finds near
// each moving region, and must answer exactly what the parts answer one by one, merged in their order.
TEST(Displacement, ObstacleOfManyRegionsAnswersWhatItsPartsAnswerInOrder) {
    // Far from the origin the gates round more coarsely; the walk must still find every pair they let through.
    for (const double offset : {0.0, 1e9}) {
        // Near 1e9 neighbouring doubles lie about 1.2e-7 apart, so box edges and sums with the
        // clearance round far more coarsely than at the origin.
        SCOPED_TRACE(offset);
        std::mt19937_64 random(20261230);
        std::uniform_real_distribution<double> along(-30.0, 30.0);
        std::uniform_real_distribution<double> across(-2.0, 2.0);
        std::vector<EngravingShape> parts;
        for (int k = 0; k < 150; ++k) {
            const auto g =
                ShapeGeometry::from_glyph_outline(random_outline(random, {offset + along(random), across(random)}));
            ASSERT_TRUE(g);
            parts.push_back(EngravingShape::local(std::make_shared<const ShapeGeometry>(*g)));
        }
        const auto obstacle = EngravingShape::union_of(parts);
        ASSERT_TRUE(obstacle);
        // Without an index the comparisons below would still hold but would say nothing about the
        // indexed walk.
        ASSERT_TRUE(obstacle->prepared_collision().index) << "the obstacle is walked through its index";
        const auto merged = [&](auto query) {
            DisplacementMerge merge;
            for (const EngravingShape& part : parts) {
                if (const std::optional<ShapeDisplacement> d = query(part)) {
                    merge.offer(*d);
                }
            }
            return merge.best();
        };
        // The count starts again for each offset, so the far run must reach its own hundred
        // answers out of 240 queries.
        int answered = 0;
        for (int trial = 0; trial < 30; ++trial) {
            const auto gm =
                ShapeGeometry::from_glyph_outline(random_outline(random, {offset + along(random), across(random)}));
            ASSERT_TRUE(gm);
            const auto moving = EngravingShape::local(
                std::make_shared<const ShapeGeometry>(trial % 2 == 1 ? *gm->with_approximation_error(0.01) : *gm));
            for (const auto policy : {kIgnore, kWith}) {
                for (const MoveDirection direction :
                     {MoveDirection::Left, MoveDirection::Right, MoveDirection::Up, MoveDirection::Down}) {
                    const auto whole = moving.minimum_displacement_with_query_policy(*obstacle, direction, policy, 0.1);
                    EXPECT_EQ(whole, merged([&](const EngravingShape& part) {
                                  return moving.minimum_displacement_with_query_policy(part, direction, policy, 0.1);
                              }))
                        << trial;
                    answered += whole ? 1 : 0;
                }
                const auto [up, down] = moving.minimum_vertical_displacements_with_policy(*obstacle, policy, 0.1, 0.2);
                EXPECT_EQ(up, merged([&](const EngravingShape& part) {
                              return moving.minimum_vertical_displacements_with_policy(part, policy, 0.1, 0.2).first;
                          }));
                EXPECT_EQ(down, merged([&](const EngravingShape& part) {
                              return moving.minimum_vertical_displacements_with_policy(part, policy, 0.1, 0.2).second;
                          }));
            }
            // A limit at the answer keeps it to the bit; one well below it is passed.
            for (const MoveDirection direction :
                 {MoveDirection::Left, MoveDirection::Right, MoveDirection::Up, MoveDirection::Down}) {
                const auto whole = moving.minimum_displacement_with_query_policy(*obstacle, direction, kWith, 0.2);
                // With no move needed the limit becomes 0, and the limited query must then find
                // nothing without reporting that the answer lies beyond.
                const double limit = whole ? whole->distance : 0.0;
                const LimitedDisplacement at = minimum_displacement_up_to(moving, *obstacle, direction, 0.2, limit);
                EXPECT_EQ(at.found, whole);
                EXPECT_FALSE(at.beyond_limit);
                EXPECT_EQ(needs_displacement(moving, *obstacle, direction, 0.2), whole.has_value()) << trial;
                // Half of an answer above 0.02 is more than 0.01 short of it, far more than the
                // rounding even at the large offset, so the limit is clearly passed.
                if (whole && whole->distance > 0.02) {
                    const LimitedDisplacement below =
                        minimum_displacement_up_to(moving, *obstacle, direction, 0.2, limit / 2);
                    EXPECT_TRUE(below.beyond_limit);
                    EXPECT_FALSE(below.found);
                }
            }
            EXPECT_EQ(moving.signed_vertical_shift_below_exceeding(*obstacle, std::nullopt, 0.1),
                      merged([&](const EngravingShape& part) {
                          return moving.signed_vertical_shift_below_exceeding(part, std::nullopt, 0.1);
                      }));
            EXPECT_EQ(moving.overlaps(*obstacle),
                      std::ranges::any_of(parts, [&](const EngravingShape& part) { return moving.overlaps(part); }));
        }
        EXPECT_GT(answered, 100);
    }
}

// The work of a query against a long row of ink grows with the ink near it, not with the row.
TEST(RegionIndex, FindsOnlyTheRegionsNearAQueryInALongRow) {
    constexpr int kLetters = 40'000;
    std::vector<EngravingShape> letters;
    letters.reserve(kLetters);
    for (int k = 0; k < kLetters; ++k) {
        // Letter k covers k to k + 0.6 and leaves a gap of 0.4, and its region is expected under
        // the number k.
        letters.push_back(box(k, 0, k + 0.6, 1));
    }
    const auto row = EngravingShape::union_of(letters);
    ASSERT_TRUE(row);
    const PreparedCollisionShape& prepared = row->prepared_collision();
    ASSERT_TRUE(prepared.index);
    std::vector<std::uint32_t> found;
    RegionBoxFilter near_one;
    // Letter 19,999 ends at 19,999.6 and so reaches 19,999.5, while the one before it ends too
    // early. Letter 20,001 starts below 20,001.2, and the next one starts beyond it.
    near_one.x = {.min_at_most = 20'001.2, .max_at_least = 19'999.5};
    prepared.index->select(prepared.regions, near_one, found);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{19'999, 20'000, 20'001}));
    RegionBoxFilter past_the_end;
    past_the_end.x.max_at_least = 39'999.5;
    prepared.index->select(prepared.regions, past_the_end, found);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{39'999}));
    RegionBoxFilter below;
    below.y.max_at_least = 1.5;
    prepared.index->select(prepared.regions, below, found);
    // The vector still held one region from the previous selection, so an empty result also shows
    // that a selection replaces the old contents.
    EXPECT_TRUE(found.empty());
    RegionBoxFilter unbounded;
    // Comparisons with a NaN are false, so a plain test against this bound would drop all regions;
    // the filter has to treat it as absent.
    unbounded.x.min_at_most = std::numeric_limits<double>::quiet_NaN();
    prepared.index->select(prepared.regions, unbounded, found);
    EXPECT_EQ(found.size(), 40'000u) << "a bound that is not a number bounds nothing";
}

// Two long labels side by side, such as those of two endings, each 40,000 letters: walked pair by pair the queries
// between them took minutes.
TEST(RegionIndex, TwoLongRowsOfInkClearEachOtherWithoutVisitingEveryPair) {
    std::vector<EngravingShape> lower;
    std::vector<EngravingShape> upper;
    for (int k = 0; k < 40'000; ++k) {
        lower.push_back(box(k, 0, k + 0.6, 1));
        // Each upper letter overlaps the lower letter of the same number from k + 0.3 to k + 0.6,
        // and in y from 0 to 0.5. There are 1.6 billion pairs in all, and no time is asserted, so
        // a walk over every pair would show only as a very slow test.
        upper.push_back(box(k + 0.3, -0.5, k + 0.9, 0.5));
    }
    const auto moving = EngravingShape::union_of(lower);
    const auto obstacle = EngravingShape::union_of(upper);
    ASSERT_TRUE(moving && obstacle);
    const auto down = moving->minimum_displacement_with_query_policy(*obstacle, MoveDirection::Down, kWith, 0.25);
    const auto left = moving->minimum_displacement_with_query_policy(*obstacle, MoveDirection::Left, kWith, 0.25);
    ASSERT_TRUE(down && left);
    // Down takes the upper row's bottom at 0.5 past the lower row's top at 0, plus 0.25.
    EXPECT_DOUBLE_EQ(down->distance, 0.75);
    // Sideways the letters share the levels from 0 to 0.5, so the outermost ones decide: the
    // mover's last right edge at 39,999.6 must pass the obstacle's first left edge at 0.3.
    EXPECT_DOUBLE_EQ(left->distance, 39'999.6 - 0.3 + 0.25);
    const auto [up, below] = moving->minimum_vertical_displacements_with_policy(*obstacle, kWith, 0.25, 0.25);
    ASSERT_TRUE(up && below);
    EXPECT_DOUBLE_EQ(up->distance, 1.75);
    EXPECT_DOUBLE_EQ(below->distance, 0.75);
    EXPECT_TRUE(moving->overlaps(*obstacle));
}

}  // namespace
}  // namespace stavel_layout::shape
