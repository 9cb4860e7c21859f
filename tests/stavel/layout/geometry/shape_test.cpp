#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "shape_fixtures.h"
#include "stavel/layout/geometry/clearance_levels.h"
#include "stavel/layout/geometry/outline_edges.h"
#include "stavel/layout/geometry/prepared_collision.h"
#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/scanline.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::shape {
namespace {

using testing::box;
using testing::box_geometry;
using testing::ring;
using testing::with_error;

TEST(EngravingShape, ErrorScalesByAnUpwardRoundedStretch) {
    const auto exact = EngravingShape::make(box_geometry(0, 0, 1, 1), {0.6, 0.8, -0.8, 0.6, 3, 4});
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->approximation_error(), 0.0);

    const auto scaled = EngravingShape::make(with_error(box_geometry(0, 0, 1, 1), 0.5), {2, 0, 0, 2, 0, 0});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->approximation_error(), next_up(1.0));
    EXPECT_EQ(scaled->bounds().max_x, sum_up(next_up(1.0), 2.0));

    const double c = std::cos(std::numbers::pi / 4);
    const auto rotated = EngravingShape::make(with_error(box_geometry(0, 0, 1, 1), 1.0), {c, -c, c, c, 0, 0});
    ASSERT_TRUE(rotated);
    EXPECT_GT(rotated->approximation_error(), std::sqrt(2.0));
    EXPECT_LT(rotated->approximation_error(), std::sqrt(2.0) + 1e-12);

    EXPECT_FALSE(EngravingShape::make(box_geometry(0, 0, 1, 1), {1, 0, 0, 1, INFINITY, 0}));
    EXPECT_FALSE(box(0, 0, 1, 1).translated(1.7e308, 0)->translated(1.7e308, 0));
}

TEST(EngravingShape, TranslatingAndCombiningShareGeometryAndRestartCollisionStructures) {
    const EngravingShape a = box(0, 0, 1, 1);
    ASSERT_FALSE(a.overlaps(box(5, 5, 6, 6)));
    EXPECT_TRUE(a.overlaps(box(0.5, 0.5, 2, 2)));
    EXPECT_TRUE(a.collision_structures_built());
    const auto moved = a.translated(0, 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->bounds(), a.bounds());
    EXPECT_EQ(moved->geometry(), a.geometry());
    EXPECT_FALSE(moved->collision_structures_built());
    EXPECT_TRUE(EngravingShape(a).collision_structures_built());  // copies share the slot

    EXPECT_FALSE(EngravingShape::combined(std::vector<EngravingShape>{}));
    const auto single = EngravingShape::combined(std::vector{a});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->bounds(), a.bounds());
    EXPECT_EQ(single->transform(), ShapeTransform::identity());

    const auto fuzzy = EngravingShape::local(with_error(box_geometry(3, 0, 4, 1), 0.25));
    const auto merged = EngravingShape::combined({&a, &fuzzy});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->approximation_error(), 0.25);
    EXPECT_EQ(merged->bounds().min_x, difference_down(0.0, 0.25));
    EXPECT_EQ(merged->bounds().max_y, sum_up(0.25, 1.0));
    const std::vector<EngravingShape> both{a, fuzzy};
    EXPECT_EQ(EngravingShape::union_of(both)->bounds(), merged->bounds());
}

TEST(EngravingShape, CopiesMadeAfterTheFirstQuestionShareItsStructuresFromAnyThread) {
    const EngravingShape asked = box(0, 0, 1, 1);
    const EngravingShape early(asked);  // NOLINT(performance-unnecessary-copy-initialization): the copy is tested
    const PreparedCollisionShape* first = &asked.prepared_collision();
    const EngravingShape late(asked);  // NOLINT(performance-unnecessary-copy-initialization): the copy is tested
    EngravingShape assigned = box(5, 5, 6, 6);
    assigned = asked;
    const EngravingShape lone = box(2, 2, 3, 3);  // never copied: its first asker makes its slot
    std::vector<const PreparedCollisionShape*> shared(4);
    std::vector<const PreparedCollisionShape*> own(4);
    std::vector<const PreparedCollisionShape*> copied_early(4);
    std::vector<std::thread> askers;
    askers.reserve(shared.size());
    for (std::size_t i = 0; i < shared.size(); ++i) {
        askers.emplace_back([&, i] {
            own[i] = &lone.prepared_collision();
            copied_early[i] = &early.prepared_collision();
            shared[i] = &(i % 2 == 0 ? asked : late).prepared_collision();
        });
    }
    for (std::thread& asker : askers) {
        asker.join();
    }
    EXPECT_TRUE(std::ranges::all_of(shared, [&](const auto* built) { return built == first; }));
    EXPECT_TRUE(std::ranges::all_of(own, [&](const auto* built) { return built == own.front(); }));
    // A copy made before the first question builds structures of its own, the same regions to the bit.
    EXPECT_TRUE(std::ranges::all_of(copied_early, [&](const auto* built) { return built == copied_early.front(); }));
    EXPECT_NE(copied_early.front(), first);
    ASSERT_EQ(copied_early.front()->regions.size(), first->regions.size());
    EXPECT_EQ(copied_early.front()->regions[0].bounds(), first->regions[0].bounds());
    EXPECT_TRUE(assigned.collision_structures_built());
    const EngravingShape moved(std::move(assigned));
    EXPECT_EQ(&moved.prepared_collision(), first);
    EXPECT_FALSE(asked.translated(0, 0)->collision_structures_built());
}

TEST(EngravingShape, RetainedStorageCountsSharedPrimitivesOnceAndBuiltStructures) {
    const auto square = std::make_shared<const ShapePrimitive>(Bounds{0, 0, 1, 1});
    const auto one = ShapeGeometry::make({*ShapeComponent::make(square, {})});
    const auto two =
        ShapeGeometry::make({*ShapeComponent::make(square, {}), *ShapeComponent::make(square, {2, 0, 0, 2, 3, 0})});
    const auto single = EngravingShape::local(std::make_shared<const ShapeGeometry>(*one));
    const auto shared = EngravingShape::local(std::make_shared<const ShapeGeometry>(*two));
    const auto before = *shared.retained_storage_bytes();
    // One component is kept in place; two take a shared list: its two reference counts and both components.
    EXPECT_EQ(before - *single.retained_storage_bytes(), 2 * sizeof(std::uint64_t) + 2 * sizeof(ShapeComponent));
    (void)shared.overlaps(box(0, 0, 1, 1));
    EXPECT_GT(*shared.retained_storage_bytes(), before);
}

TEST(PreparedCollision, SweepsDropEdgesAlongTheLevelAndRingsKeepBothContours) {
    const EngravingShape square = box(0, 0, 1, 1);
    const auto& regions = square.prepared_collision().regions;
    ASSERT_EQ(regions.size(), 1u);
    const PreparedSweep& sweep = regions[0].sweep(Axis::Y);
    ASSERT_EQ(sweep.edges().size(), 2u);
    EXPECT_EQ(sweep.edges()[0].winding, 1);  // right side runs downward
    EXPECT_EQ(sweep.edges()[0].cross_at_lo, 1);
    EXPECT_EQ(sweep.edges()[1].winding, -1);  // left side
    EXPECT_TRUE(std::ranges::equal(sweep.levels(), std::vector<double>{0, 1}));
    EXPECT_FALSE(regions[0].has_neighborhood());

    const EngravingShape hollow = ring({0, 0}, 2, 1);
    ASSERT_EQ(hollow.prepared_collision().regions.size(), 1u);
    EXPECT_EQ(hollow.prepared_collision().regions[0].contours().size(), 2u);

    const auto fuzzy = EngravingShape::local(with_error(box_geometry(0, 0, 1, 1), 0.01));
    const auto& region = fuzzy.prepared_collision().regions[0];
    ASSERT_TRUE(region.has_neighborhood());
    EXPECT_FALSE(region.built_neighborhood(Axis::X));
    const NeighborhoodEnvelope& envelope = region.neighborhood(Axis::X);
    EXPECT_EQ(envelope.positions().front(), difference_down(region.bounds().min_x, 0.01));
    EXPECT_EQ(envelope.knot(0).position, envelope.positions().front());
}

TEST(PreparedCollision, SweepOrdersAreStableWhateverRunsTheContourMakes) {
    // A crescent listed from the middle of its outer side (three runs along x, with repeated levels) and a comb of
    // many teeth (too many runs to merge): the edges ascend by start with ties in contour order, the levels once each.
    const std::vector<Point> crescent{{2, -1}, {3, 0}, {4, 1}, {3, 2}, {2, 1}, {1, 1}, {0, 0}, {1, -1}, {1, 0}};
    std::vector<Point> comb;
    for (int tooth = 0; tooth < 12; ++tooth) {
        comb.push_back({tooth * 1.0, 0});
        comb.push_back({tooth + 0.5, 3});
    }
    comb.push_back({12, -1});
    comb.push_back({0, -1});
    for (const auto& contour : {crescent, comb}) {
        for (const Axis axis : {Axis::X, Axis::Y}) {
            const auto end = static_cast<std::uint32_t>(contour.size());
            const PreparedSweep sweep = PreparedSweep::build(ContourSet(contour.data(), &end, 1), axis);
            const auto order = sweep.order();
            ASSERT_EQ(order.size(), sweep.edges().size());
            for (std::size_t k = 1; k < order.size(); ++k) {
                const SweepEdge& before = sweep.edges()[order[k - 1]];
                const SweepEdge& after = sweep.edges()[order[k]];
                EXPECT_TRUE(before.lo < after.lo || (before.lo == after.lo && order[k - 1] < order[k]));
            }
            EXPECT_TRUE(std::ranges::is_sorted(sweep.levels()));
            EXPECT_EQ(std::ranges::adjacent_find(sweep.levels()), sweep.levels().end());
            EXPECT_EQ(sweep.levels().size(), sweep.level_cross_low().size());
            EXPECT_EQ(sweep.levels().size(), sweep.level_cross_high().size());
        }
    }
}

// A region placed by a shift takes its box from its contour's box where that is known, rather than folding the placed
// points again: the box is the one the points give, to the bit, for an outline of one contour and for a box, with a
// corner at a zero of either sign, by no shift, tiny and large ones of either sign.
TEST(PreparedCollision, RegionBoxesOfShiftedShapesAreThoseOfTheirPlacedPoints) {
    metrics::GlyphOutline outline;
    testing::add_polygon(outline, {{-0.0, 0.5}, {1.25, -0.0}, {2.0, 1.0 / 3.0}, {0.75, 1.5}});
    const auto polygon =
        EngravingShape::local(std::make_shared<const ShapeGeometry>(*ShapeGeometry::from_glyph_outline(outline)));
    const auto same_box = [](const Bounds& a, const Bounds& b) {
        return same_bits(a.min_x, b.min_x) && same_bits(a.min_y, b.min_y) && same_bits(a.max_x, b.max_x) &&
               same_bits(a.max_y, b.max_y);
    };
    for (const EngravingShape& shape : {polygon, box(-0.0, -0.0, 0.1, 1.0 / 7.0)}) {
        for (const double shift : {0.0, 1e-300, -1e-300, 0.1, -0.1, 12345.678, -1e9}) {
            SCOPED_TRACE(shift);
            const auto placed = shape.translated(shift, shift / 3);
            ASSERT_TRUE(placed);
            for (const PreparedCollisionRegion& region : placed->prepared_collision().regions) {
                std::vector<Point> points;
                for (const auto& contour : region.contours()) {
                    points.insert(points.end(), contour.begin(), contour.end());
                }
                const auto folded = Bounds::of_points(points);
                ASSERT_TRUE(folded);
                EXPECT_TRUE(same_box(region.bounds(), *folded));
            }
        }
    }
}

TEST(IntervalArithmetic, BoundsEncloseTheExactValue) {
    EXPECT_EQ(*add_intervals({0, 1}, {0, 1}), (Interval{0, next_up(2.0)}));
    EXPECT_EQ(*square_interval({-1, 2}), (Interval{0, next_up(4.0)}));
    EXPECT_FALSE(square_interval({2, 1}));
    EXPECT_FALSE(multiply_intervals({0, 1e300}, {0, 1e300}));
    EXPECT_EQ(directed_linear_interpolation(3, 7, 0, 1, 0), (Interval{3, 3}));
    EXPECT_EQ(directed_linear_interpolation(3, 7, 0, 1, 1), (Interval{7, 7}));
    const Interval middle = directed_linear_interpolation(3, 7, 0, 1, 0.5);
    EXPECT_LE(middle.lo, 5.0);
    EXPECT_GE(middle.hi, 5.0);
    EXPECT_LT(middle.hi - middle.lo, 1e-14);
    const Interval beyond = directed_linear_interpolation(3, 7, 0, 1, 2);  // clamped to the far end
    EXPECT_LE(beyond.lo, 7.0);
    EXPECT_GE(beyond.hi, 7.0);
}

TEST(BoundaryNeighborhood, FindsOnlyBoundaryWithinTheWindow) {
    const PreparedRegionList list(std::vector{FilledRegion{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}}}, 0.0);
    const ContourSet square = list[0].contours();
    EXPECT_FALSE(boundary_neighborhood_extrema(square, Axis::X, 3, 0.1));
    const auto at_corner = boundary_neighborhood_extrema(square, Axis::X, 1, 0.1);
    ASSERT_TRUE(at_corner);
    // Certified enclosures round outward by a unit in the last place.
    EXPECT_LE(at_corner->lo, 0);
    EXPECT_GE(at_corner->hi, 1);
    EXPECT_NEAR(at_corner->lo, 0, 1e-15);
    EXPECT_NEAR(at_corner->hi, 1, 1e-15);
}

TEST(BoundaryNeighborhood, EnvelopeKnotsAreTheExtremaOfEveryEdgeInTheirWindow) {
    // A wavy band flattened finely, with an error that spans many edges: each knot must be what the plain scan over
    // all edges gives at its position, to the bit.
    std::vector<Point> band;
    for (int i = 0; i <= 120; ++i) {
        const double x = 0.05 * i;
        band.push_back({x, 0.3 * std::sin(1.7 * x)});
    }
    for (int i = 120; i >= 0; --i) {
        const double x = 0.05 * i;
        band.push_back({x, 0.25 + 0.3 * std::sin(1.7 * x) + 0.02 * std::cos(9.0 * x)});
    }
    const PreparedRegionList list(std::vector{FilledRegion{{band}}}, 0.37);
    const PreparedCollisionRegion& region = list[0];
    for (const Axis axis : {Axis::X, Axis::Y}) {
        const NeighborhoodEnvelope& envelope = region.neighborhood(axis);
        ASSERT_GT(envelope.size(), 0u);
        for (std::size_t k = 0; k < envelope.size(); ++k) {
            const NeighborhoodKnot knot = envelope.knot(k);
            // A window that reaches no edge at all falls back on the box; the scan then finds nothing either.
            const auto expected = boundary_neighborhood_extrema(region.contours(), axis, knot.position, 0.37);
            if (expected) {
                EXPECT_EQ(knot.low, expected->lo);
                EXPECT_EQ(knot.high, expected->hi);
            }
        }
    }
}

TEST(PreparedCollision, NeighbourhoodKnotsAreTheSameWhicheverAreReadFirst) {
    // A slur-like band of many edges: one envelope read from its first knot on, another of the same region from its
    // last knot back and a third from its middle outward, each knot worked out only when read.
    std::vector<Point> band;
    for (int i = 0; i <= 200; ++i) {
        const double x = 0.03 * i;
        band.push_back({x, -0.8 * std::sin(0.5 * x)});
    }
    for (int i = 200; i >= 0; --i) {
        const double x = 0.03 * i;
        band.push_back({x, 0.12 - 0.8 * std::sin(0.5 * x)});
    }
    const PreparedRegionList three(std::vector(3, FilledRegion{{band}}), 1.0 / 256.0);
    const NeighborhoodEnvelope& a = three[0].neighborhood(Axis::X);
    const NeighborhoodEnvelope& b = three[1].neighborhood(Axis::X);
    const NeighborhoodEnvelope& c = three[2].neighborhood(Axis::X);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 4 * NeighborhoodEnvelope::kKnotBlock);
    std::vector<NeighborhoodKnot> in_order;
    in_order.reserve(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        in_order.push_back(a.knot(k));
    }
    const auto same = [](const NeighborhoodKnot& x, const NeighborhoodKnot& y) {
        return same_bits(x.position, y.position) && same_bits(x.low, y.low) && same_bits(x.high, y.high);
    };
    for (std::size_t k = b.size(); k-- > 0;) {
        EXPECT_TRUE(same(b.knot(k), in_order[k])) << k;
    }
    const std::size_t middle = c.size() / 2 + 3;
    for (std::size_t d = 0; d < c.size(); ++d) {
        const std::size_t k = d % 2 == 0 ? middle + d / 2 : middle - 1 - d / 2;
        if (k < c.size()) {
            EXPECT_TRUE(same(c.knot(k), in_order[k])) << k;
        }
    }
}

TEST(Overlap, ExactShapesOverlapOnlyBeyondTheTolerance) {
    const EngravingShape unit = box(0, 0, 1, 1);
    EXPECT_FALSE(unit.overlaps(box(1, 0, 2, 1)));
    EXPECT_FALSE(unit.overlaps(box(1 - 1e-10, 0, 2, 1)));
    EXPECT_TRUE(unit.overlaps(box(0.999, 0, 2, 1)));
    EXPECT_TRUE(box(-5, -5, 5, 5).overlaps(unit));  // inside, outlines never cross
}

TEST(Overlap, ApproximationErrorsReachAcrossSmallGaps) {
    const auto left = EngravingShape::local(with_error(box_geometry(0, 0, 1, 1), 0.003));
    const auto right = EngravingShape::local(with_error(box_geometry(1.005, 0, 2, 1), 0.003));
    EXPECT_FALSE(box(0, 0, 1, 1).overlaps(box(1.005, 0, 2, 1)));
    EXPECT_TRUE(left.overlaps(right));
}

TEST(Overlap, ACrossingThatIsNotANumberStillEndsTheScan) {
    std::vector<Crossing> crossings{{1.0, 1}, {std::nan(""), -1}, {2.0, -1}};
    int groups = 0;
    walk_winding_groups(crossings, [&](double, std::int32_t, std::int32_t) { ++groups; });
    EXPECT_EQ(groups, 3);
    // A box this long gives crossings of infinity times zero on some scan lines.
    const auto fuzzy_spike = EngravingShape::local(with_error(box_geometry(-1e12, -1e12, 1.7e308, 1e12), 1e12));
    const auto wide = EngravingShape::local(with_error(box_geometry(-1e100, -1, 1e6, 1), 1e-9));
    // The answer past the range of doubles is not certified; the query must still return.
    (void)wide.overlaps(fuzzy_spike);
    (void)fuzzy_spike.overlaps(wide);
}

TEST(Overlap, DotInsideARingsHoleIsClear) {
    const EngravingShape hollow = ring({0, 0}, 2, 1);
    const EngravingShape dot = box(-0.2, -0.2, 0.2, 0.2);
    EXPECT_FALSE(hollow.overlaps(dot));
    EXPECT_FALSE(dot.overlaps(hollow));
    const auto fuzzy_dot = EngravingShape::local(with_error(box_geometry(-0.2, -0.2, 0.2, 0.2), 0.8));
    EXPECT_TRUE(hollow.overlaps(fuzzy_dot));
    EXPECT_TRUE(hollow.overlaps(box(0.9, -0.1, 1.1, 0.1)));  // straddles the inner contour
}

TEST(BandQueries, IntervalsProjectionsAndOutlineEnds) {
    const auto stems = *EngravingShape::combined(std::vector{box(0, 0, 0.1, 3), box(1, 0, 1.1, 3)});
    EXPECT_EQ(stems.filled_x_intervals_in_band(1, 2), (IntervalList{{0, 0.1}, {1, 1.1}}));
    const auto touching = *EngravingShape::combined(std::vector{box(0, 0, 1, 3), box(1 + 1e-10, 0, 2, 3)});
    EXPECT_EQ(touching.filled_x_intervals_in_band(1, 2).size(), 1u);
    EXPECT_TRUE(stems.filled_x_intervals_in_band(5, 6).empty());
    EXPECT_TRUE(stems.filled_x_intervals_in_band(2, 1).empty());
    EXPECT_TRUE(stems.filled_x_intervals_in_band(NAN, 1).empty());

    const auto stacked = *EngravingShape::combined(std::vector{box(0, 0, 1, 1), box(0, 2, 1, 3)});
    EXPECT_EQ(stacked.filled_y_projection_intervals(), (IntervalList{{0, 1}, {2, 3}}));
    const auto joined = *EngravingShape::combined(std::vector{box(0, 0, 1, 1), box(0, 1, 1, 3)});
    EXPECT_EQ(joined.filled_y_projection_intervals(), (IntervalList{{0, 3}}));

    const EngravingShape unit = box(0, 0, 1, 1);
    EXPECT_EQ(unit.horizontal_outline_intersection(0, true), (Point{1, 0}));
    EXPECT_EQ(unit.horizontal_outline_intersection(0, false), (Point{0, 0}));
    EXPECT_FALSE(unit.horizontal_outline_intersection(1, true));
    EXPECT_FALSE(unit.horizontal_outline_intersection(1.5, true));
    // Both ends of a line across two regions in one walk: the outer ends of the stems.
    const auto edges = horizontal_outline_edges(stems, 1.5);
    ASSERT_TRUE(edges);
    EXPECT_EQ(edges->left, (Point{0, 1.5}));
    EXPECT_EQ(edges->right, (Point{1.1, 1.5}));
    EXPECT_EQ(edges->left, stems.horizontal_outline_intersection(1.5, false));
    EXPECT_FALSE(horizontal_outline_edges(stems, 3.5));
}

TEST(ScanLine, ExtremaFallBackWhereWindingsCancelAtAVertex) {
    // A diamond: at the level of its top vertex both edges start and cancel.
    const auto diamond = EngravingShape::local(std::make_shared<const ShapeGeometry>(
        *ShapeGeometry::make({*ShapeComponent::make(std::make_shared<const ShapePrimitive>(*ConvexPolygon::make(
                                                        Point{0, -1}, Point{1, 0}, Point{0, 1}, Point{-1, 0})),
                                                    {})})));
    const auto& region = diamond.prepared_collision().regions[0];
    const double levels[] = {-1, -0.5, 0};
    const auto extrema = filled_extrema_for_levels(region, levels, Axis::Y);
    EXPECT_FALSE(extrema[0]);
    ASSERT_TRUE(extrema[1]);
    EXPECT_DOUBLE_EQ(extrema[1]->lo, -0.5);
    EXPECT_DOUBLE_EQ(extrema[1]->hi, 0.5);
    EXPECT_TRUE(extrema[2]);
}

/// A rectangle as a closed contour, counter-clockwise in score space, or clockwise when `reversed`.
std::vector<Point> rectangle(double x0, double y0, double x1, double y1, bool reversed) {
    std::vector<Point> points{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (reversed) {
        std::ranges::reverse(points);
    }
    return points;
}

TEST(ScanLine, ExtremaOfSeveralContoursAreTheEndsOfTheirFilledIntervals) {
    // A square and a second rectangle whose sides lie a little beyond the square's, by less and by more than the
    // 1e-9 within which crossings act together, running the same way or against it; a sliver narrower than that
    // beside the square; three rectangles whose sides lie closer together than that; and a ring. The extrema must be
    // the ends of the filled intervals, however the crossings group.
    std::vector<FilledRegion> regions;
    for (const double d : {0.0, 4e-10, 9e-10, 1e-9, 1.1e-9, 1.6e-9, 2.5e-9, 0.25}) {
        for (const bool reversed : {false, true}) {
            regions.push_back({{rectangle(0, 0, 1, 1, false), rectangle(-d, 0.25, 1 + d, 0.75, reversed)}});
            regions.push_back({{rectangle(0, 0, 1, 1, false), rectangle(d, 0.25, 1 - d, 0.75, reversed)}});
            regions.push_back({{rectangle(0, 0, 1, 1, false), rectangle(-d, 0.25, 0, 0.75, reversed)}});
            regions.push_back({{rectangle(0, 0, 1, 1, false), rectangle(1 + d, 0.25, 1 + 2 * d, 0.75, reversed)}});
        }
    }
    // Right sides 0.8e-9 and 1.5e-9 apart chain into one group or two depending on where a group begins.
    for (const double d : {8e-10, 1.5e-9}) {
        for (const bool reversed : {false, true}) {
            regions.push_back({{rectangle(0, 0, 1, 1, false), rectangle(0.1, 0.2, 1 + d, 0.8, reversed),
                                rectangle(0.2, 0.3, 1 + 2 * d, 0.7, false)}});
        }
    }
    FilledRegion& ringed = regions.emplace_back();
    // The ring is named: its contours are read in place from the shape, which must outlive the loop.
    const EngravingShape hollow = ring({0, 0}, 2, 1);
    for (const std::span<const Point> contour : hollow.prepared_collision().regions[0].contours()) {
        ringed.contours.emplace_back(contour.begin(), contour.end());
    }
    const PreparedRegionList prepared(regions, 0.0);
    const std::vector<double> levels{-1.5, -0.5, 0.1, 0.3, 0.5, 0.7, 0.9, 1.5};
    for (std::size_t k = 0; k < prepared.size(); ++k) {
        const PreparedCollisionRegion& region = prepared[k];
        for (const Axis axis : {Axis::Y, Axis::X}) {
            const auto extrema = filled_extrema_for_levels(region, levels, axis);
            const auto intervals = filled_intervals_for_levels(region, levels, axis);
            for (std::size_t i = 0; i < levels.size(); ++i) {
                const auto ends =
                    intervals[i].empty()
                        ? std::nullopt
                        : std::optional<Interval>(Interval{intervals[i].front().first, intervals[i].back().second});
                EXPECT_EQ(extrema[i], ends) << "region " << k << " level " << levels[i];
            }
        }
    }
}

TEST(ScanLine, AWalkStartedInsideARegionSeesTheEdgesAWalkFromBelowSees) {
    // A ring of 64 edges: most of them end before the middle levels, where both contours are crossed.
    const EngravingShape hollow = ring({0, 0}, 2, 1);
    const auto& region = hollow.prepared_collision().regions[0];
    const std::vector<double> middle{0.3, 0.9, 1.5};
    std::vector<double> from_below{-2.5, -1.7, -0.4};
    from_below.insert(from_below.end(), middle.begin(), middle.end());
    for (const Axis axis : {Axis::Y, Axis::X}) {
        const auto started = filled_intervals_for_levels(region, middle, axis);
        const auto walked = filled_intervals_for_levels(region, from_below, axis);
        ASSERT_EQ(started.size(), 3u);
        EXPECT_EQ(started[0].size(), 2u);  // both sides of the hole
        for (std::size_t i = 0; i < middle.size(); ++i) {
            EXPECT_EQ(started[i], walked[i + 3]) << "level " << middle[i];
        }
        const auto started_extrema = filled_extrema_for_levels(region, middle, axis);
        const auto walked_extrema = filled_extrema_for_levels(region, from_below, axis);
        for (std::size_t i = 0; i < middle.size(); ++i) {
            EXPECT_EQ(started_extrema[i], walked_extrema[i + 3]) << "level " << middle[i];
        }
    }
}

TEST(ScanLine, OneLevelsCrossingsReadFromTheContoursAreTheSweepsOnceSorted) {
    // A ring of 64 edges and a square with a level edge at the top and bottom, at levels between vertices, at a
    // vertex where one edge ends and the next starts, at a contour's lowest and highest vertices, and outside.
    const EngravingShape hollow = ring({0, 0}, 2, 1);
    const PreparedRegionList square(std::vector{FilledRegion{{rectangle(0, 0, 1, 1, false)}}}, 0.0);
    const std::vector<const PreparedCollisionRegion*> regions{&hollow.prepared_collision().regions[0], &square[0]};
    const double vertex = regions[0]->sweep(Axis::Y).levels()[5];
    for (const PreparedCollisionRegion* region : regions) {
        for (const Axis axis : {Axis::Y, Axis::X}) {
            const PreparedSweep& sweep = region->sweep(axis);
            for (const double level : {-2.0, -1.3, vertex, 0.0, 0.4, 1.0, 2.0, 2.5}) {
                std::vector<std::uint32_t> active;
                static_cast<void>(sweep.start_walk(level, active));
                std::vector<Crossing> swept;
                crossings_at(sweep, active, level, swept);
                std::vector<Crossing> read;
                contour_crossings_at(*region, axis, level, read);
                sort_crossings(swept);
                sort_crossings(read);
                ASSERT_EQ(read.size(), swept.size()) << "level " << level;
                for (std::size_t k = 0; k < read.size(); ++k) {
                    EXPECT_TRUE(same_bits(read[k].value, swept[k].value)) << "level " << level << " crossing " << k;
                    EXPECT_EQ(read[k].winding, swept[k].winding) << "level " << level << " crossing " << k;
                }
            }
        }
    }
}

TEST(ScanLine, CrossRangeEnclosesEveryExtentOfTheRangeAndNothingOutsideTheRegion) {
    // A ring's outer edges run through the ranges from outside them; its hole must not narrow the bound.
    const EngravingShape hollow = ring({0, 0}, 2, 1);
    const auto& region = hollow.prepared_collision().regions[0];
    for (const Axis axis : {Axis::Y, Axis::X}) {
        const PreparedSweep& sweep = region.sweep(axis);
        for (const auto& [lo, hi] : {std::pair{-1.7, -1.2}, std::pair{-0.2, 0.3}, std::pair{0.95, 1.999}}) {
            const auto range = sweep.cross_range(lo, hi);
            ASSERT_TRUE(range);
            std::vector<double> levels;
            for (int k = 0; k <= 40; ++k) {
                levels.push_back(lo + (hi - lo) * k / 40.0);
            }
            for (const auto& extent : filled_extrema_for_levels(region, levels, axis)) {
                ASSERT_TRUE(extent);
                EXPECT_LE(range->lo, extent->lo);
                EXPECT_GE(range->hi, extent->hi);
            }
            // Tight up to the widening: the middle band reaches both outer sides.
            if (lo < 0 && hi > 0) {
                EXPECT_NEAR(range->lo, -2.0, 1e-6);
                EXPECT_NEAR(range->hi, 2.0, 1e-6);
            }
        }
        EXPECT_FALSE(sweep.cross_range(2.5, 3.0));
    }
    // A range that holds the whole region, to its very ends, is read from the box to the bit, and builds no sweep.
    const EngravingShape fresh = ring({0, 0}, 2, 1);
    const auto& unswept = fresh.prepared_collision().regions[0];
    for (const Axis axis : {Axis::Y, Axis::X}) {
        for (const auto& [lo, hi] : {std::pair{-2.0, 2.0}, std::pair{-3.5, 2.25}}) {
            EXPECT_EQ(unswept.cross_range(axis, lo, hi), region.sweep(axis).cross_range(lo, hi));
        }
        EXPECT_FALSE(unswept.built_sweep(axis));
        EXPECT_EQ(unswept.cross_range(axis, -1.5, 1.5), region.sweep(axis).cross_range(-1.5, 1.5));
    }
}

TEST(PointSegmentDistance, IsACertifiedLowerBound) {
    EXPECT_EQ(point_segment_distance({0.5, 0}, {0, 0}, {1, 0}), 0.0);
    const double d = point_segment_distance({0.3, 0.7}, {0, 0}, {1, 0});
    EXPECT_LE(d, 0.7);
    EXPECT_GT(d, 0.7 - 1e-15);
    EXPECT_EQ(point_segment_distance({5, 5}, {0, 0}, {5e-10, 0}), 0.0);
    EXPECT_DOUBLE_EQ(point_segment_distance({3, 4}, {0, 0}, {0, 0}), 5.0);
}

TEST(ClearanceLevels, SamplingAndMergingOrder) {
    const EngravingShape unit = box(0, 0, 1, 1);
    const auto& r = unit.prepared_collision().regions[0];
    EXPECT_EQ(clearance_sweep_levels(r, r, Axis::X, 0, 1), (std::vector<double>{8e-9, 1 - 8e-9}));

    const std::vector<double> a{1, 2, 3};
    const std::vector<double> b{2, 2.5};
    MergedClearanceLevels merge(a, b, 1.5, 2.75);
    std::vector<double> given;
    while (const auto level = merge.next()) {
        given.push_back(*level);
    }
    EXPECT_EQ(given, (std::vector<double>{1.5, 2, 2.5, 2.75}));
    MergedClearanceLevels same(a, b, 2, 2);
    EXPECT_EQ(same.next(), 2.0);
    EXPECT_FALSE(same.next());
}

TEST(ClearanceLevels, GapNarrowerThanBothInsetsIsSampledInOrder) {
    // The vertices at 0.5 and 0.5 + 1.2e-8 lie closer than the two insets of 8e-9 together, so the gap's inner
    // sample comes before its outer one; values within 1e-9 of another still go, as 2 does beside 2 - 5e-10.
    const double edge = 0.5 + 1.2e-8;
    const EngravingShape left = box(0, 0, 0.5, 1);
    const EngravingShape right = box(edge, 0, 2 - 5e-10, 1);
    const auto levels = clearance_sweep_levels(left.prepared_collision().regions[0],
                                               right.prepared_collision().regions[0], Axis::X, 0, 2);
    EXPECT_EQ(levels,
              (std::vector<double>{8e-9, 0.5 - 8e-9, edge - 8e-9, 0.5 + 8e-9, edge + 8e-9, (2 - 5e-10) - 8e-9}));
    EXPECT_TRUE(std::ranges::is_sorted(levels));
}

TEST(ClearanceLevels, SweepCursorReadsFarSidesAndExtremeVertices) {
    const EngravingShape unit = box(0, 0, 1, 1);
    auto cursor = ClearanceExtremaCursor::over_sweep(unit.prepared_collision().regions[0], Axis::X);
    EXPECT_EQ(cursor.extrema(0.5), (Interval{0, 1}));
    EXPECT_EQ(cursor.extrema(1), (Interval{0, 1}));  // no edge active: the far side's two vertices answer

    const auto triangle =
        EngravingShape::local(std::make_shared<const ShapeGeometry>(*ShapeGeometry::make({*ShapeComponent::make(
            std::make_shared<const ShapePrimitive>(*ConvexPolygon::make(Point{0, 0}, Point{2, -1}, Point{2, 1})),
            {})})));
    auto apex = ClearanceExtremaCursor::over_sweep(triangle.prepared_collision().regions[0], Axis::X);
    EXPECT_EQ(apex.extrema(0), (Interval{0, 0}));

    const EngravingShape hollow = ring({0, 0}, 2, 1);
    auto through = ClearanceExtremaCursor::over_sweep(hollow.prepared_collision().regions[0], Axis::X);
    const auto extent = through.extrema(0.01);
    ASSERT_TRUE(extent);
    EXPECT_LT(extent->lo, -1.9);
    EXPECT_GT(extent->hi, 1.9);
}

}  // namespace
}  // namespace stavel_layout::shape

namespace stavel_layout::shape {
namespace {

TEST(PreparedCollision, ConcurrentFirstQueriesShareOneBuild) {
    // Many threads query copies of one shape whose regions alone are built, so that their first queries build its
    // sweeps together, and for a ring with an approximation error its envelopes as well; every answer is the one a
    // single thread gets.
    for (const double error : {0.0, 0.01}) {
        const auto exact = testing::ring_geometry({0, 0}, 2, 1);
        const auto geometry = error == 0.0 ? exact : testing::with_error(exact, error);
        const EngravingShape hollow = EngravingShape::local(geometry);
        ASSERT_EQ(hollow.prepared_collision().regions.size(), 1U);  // the copies below share what it builds
        const EngravingShape probe = testing::box(1.5, -0.1, 3, 0.1);
        const auto expected = EngravingShape::local(geometry).minimum_displacement_with_query_policy(
            probe, MoveDirection::Up, DisplacementQueryPolicy::WithApproximationError, 0.1);
        std::vector<std::optional<ShapeDisplacement>> answers(8);
        std::vector<std::thread> threads;
        threads.reserve(answers.size());
        for (std::size_t i = 0; i < answers.size(); ++i) {
            threads.emplace_back([&, i, copy = hollow] {
                answers[i] = copy.minimum_displacement_with_query_policy(
                    probe, MoveDirection::Up, DisplacementQueryPolicy::WithApproximationError, 0.1);
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        for (const auto& answer : answers) {
            EXPECT_EQ(answer, expected) << "error " << error;
        }
        EXPECT_TRUE(hollow.collision_structures_built());
        EXPECT_EQ(hollow.prepared_collision().regions[0].built_neighborhood(Axis::X) != nullptr, error > 0.0);
    }
}

}  // namespace
}  // namespace stavel_layout::shape

namespace stavel_layout::shape {
namespace {

TEST(ClearanceLevels, NeighbourhoodCursorAnswersKnotsExactlyAndEnclosesBetweenThem) {
    // A triangle whose top edge rises from (0, 0) to (4, -2) and whose bottom edge falls to (4, 1). With error 0.1
    // the envelope at x holds the boundary within 0.1 of x along the axis.
    const auto geometry = std::make_shared<const ShapeGeometry>(*ShapeGeometry::make({*ShapeComponent::make(
        std::make_shared<const ShapePrimitive>(*ConvexPolygon::make(Point{0, 0}, Point{4, -2}, Point{4, 1})), {})}));
    const auto fuzzy =
        EngravingShape::local(std::make_shared<const ShapeGeometry>(*geometry->with_approximation_error(0.1)));
    const auto& region = fuzzy.prepared_collision().regions[0];
    const NeighborhoodEnvelope& envelope = region.neighborhood(Axis::X);
    ASSERT_GE(envelope.size(), 3u);
    auto cursor = ClearanceExtremaCursor::over_neighborhood(region, Axis::X);
    const NeighborhoodKnot knot = envelope.knot(1);
    EXPECT_EQ(cursor.extrema(knot.position), (Interval{knot.low, knot.high}));
    for (const double x : {1.0, 2.0, 3.0}) {
        const auto extent = cursor.extrema(x);
        ASSERT_TRUE(extent) << x;
        EXPECT_LE(extent->lo, -(x + 0.1) / 2 + 1e-12) << x;  // the top edge lies at y = -x/2
        EXPECT_GE(extent->hi, (x + 0.1) / 4 - 1e-12) << x;   // the bottom edge at y = x/4
        EXPECT_GT(extent->lo, -(x + 0.1) / 2 - 0.01) << x;
        EXPECT_LT(extent->hi, (x + 0.1) / 4 + 0.01) << x;
    }
    EXPECT_FALSE(cursor.extrema(envelope.positions().back() + 1));
}

}  // namespace
}  // namespace stavel_layout::shape
