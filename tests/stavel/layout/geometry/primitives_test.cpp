/*
 * Checks the low-level geometry that shapes are built from, from single roundings up to whole
 * geometries made of several primitives. Most expected values are compared exactly, and several by
 * their bits, so a change in rounding or in the sign of a zero fails a test even when the shape
 * looks the same. Factories hand back a result that may be empty: refusals are checked with
 * EXPECT_FALSE, and results kept for later use are mostly put through ASSERT_TRUE first, because
 * reading an empty one is undefined. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/geometry/shared_primitives.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::shape {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The C library's fmin and fmax, called as the library's functions: the compiler takes the two operands of
// std::fmin and std::fmax as interchangeable, and may swap or fold them, which changes which of two zeros or NaNs
// comes back (an unoptimised build swaps them).
double (*const volatile library_fmin)(double, double) = &::fmin;
// Volatile belongs to the pointer, not to the function it names: a call has to load the address at
// run time, so the compiler cannot recognise the library function and replace it.
double (*const volatile library_fmax)(double, double) = &::fmax;

// A result moves one double outward even if the arithmetic was exact, as 1 + 1 does. A zero
// operand is the exception: 0 + 0.3, 0.7 - 0, 0 / 3 and the root of 0 come back unwidened, so
// zeros do not make bounds grow.
TEST(DirectedRounding, RoundsOutwardExceptWhereExact) {
    EXPECT_EQ(sum_up(1, 1), next_up(2.0));  // exact, still rounded
    EXPECT_EQ(sum_up(0, 0.3), 0.3);
    EXPECT_EQ(sum_down(0, 0.3), 0.3);
    EXPECT_EQ(sum_down(1, 1), next_down(2.0));
    EXPECT_EQ(next_up(0.0), std::numeric_limits<double>::denorm_min());
    // Adding one to the bits of -0.0 would give the smallest negative number, a step the wrong
    // way, so negative zero needs the same answer as positive zero.
    EXPECT_EQ(next_up(-0.0), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(difference_up(0.7, 0), 0.7);
    EXPECT_EQ(difference_down(1, 0.5), next_down(0.5));
    EXPECT_EQ(quotient_down(0, 3), 0.0);
    EXPECT_EQ(quotient_up(1, 4), next_up(0.25));
    EXPECT_EQ(root_down(0), 0.0);
    EXPECT_EQ(root_down(4), next_down(2.0));
    // Infinity has to stay put: the bit pattern after it is a NaN.
    EXPECT_EQ(sum_up(kInf, 1), kInf);
}

// The neighbours and the order are computed on bits and the smaller and larger of two values by a comparison; they
// must agree with the library's at every awkward value, to the bit (which zero, which NaN).
TEST(DirectedRounding, NeighboursOrderAndExtremaAgreeWithTheLibraryAtEveryKindOfValue) {
    constexpr auto lim = std::numeric_limits<double>{};
    // The values sit where stepping by bits is delicate: either side of zero, at the border
    // between subnormal and normal numbers, at the largest finite value, whose upper neighbour is
    // infinity, and at NaNs of both signs.
    const std::vector<double> values{0.0,
                                     -0.0,
                                     lim.denorm_min(),
                                     -lim.denorm_min(),
                                     lim.min(),
                                     -lim.min(),
                                     lim.max(),
                                     -lim.max(),
                                     kInf,
                                     -kInf,
                                     kNaN,
                                     -kNaN,
                                     1.0,
                                     -1.0,
                                     0.1,
                                     -2.5e-300,
                                     123456.789,
                                     -1e-9,
                                     std::nextafter(1.0, 2.0)};
    for (const double v : values) {
        const auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(next_up(v)) && std::isnan(next_down(v)));
        } else {
            // Bits are compared because == takes the two zeros as equal: stepping up from the
            // smallest negative subnormal must give -0.0, not 0.0.
            EXPECT_EQ(bits(next_up(v)), bits(std::nextafter(v, kInf))) << v;
            EXPECT_EQ(bits(next_down(v)), bits(std::nextafter(v, -kInf))) << v;
        }
        // Pairs are tried in both orders, 19 times 19 of them, since the zero or NaN that comes
        // back can depend on which operand is first.
        for (const double w : values) {
            // For doubles strong_order is a total order, with -0.0 below 0.0 and NaNs beyond the
            // infinity of their own sign. A plain < leaves those cases unordered, which would
            // break a sort.
            EXPECT_EQ(total_less(v, w), std::strong_order(v, w) < 0) << v << " " << w;
            EXPECT_EQ(bits(min_as_fmin(v, w)), bits(library_fmin(v, w))) << v << " " << w;
            EXPECT_EQ(bits(max_as_fmax(v, w)), bits(library_fmax(v, w))) << v << " " << w;
        }
    }
}

TEST(ShapeTransform, IdentityIsBitExactAndCompositionMovesTranslationOnly) {
    const Point p{0.1234567, -9.87e-5};
    EXPECT_EQ(ShapeTransform::identity().apply(p), p);
    const ShapeTransform c{2, 0.5, -0.25, 3, 1.5, -2};
    // The argument of `after` acts first. The shift therefore leaves the four linear coefficients
    // alone and adds to the translation: 1.5 + 4 = 5.5 and -2 + 5 = 3.
    const ShapeTransform moved = ShapeTransform::translation(4, 5).after(c);
    EXPECT_EQ(moved, (ShapeTransform{2, 0.5, -0.25, 3, 5.5, 3}));
}

TEST(Bounds, UnionIgnoresNaNAndPointBoundsNeedFiniteValues) {
    const Bounds a{0, 0, 1, 1};
    const Bounds b{kNaN, -1, 2, kNaN};
    // Sides are merged one by one, so a NaN loses just its own side: min_x stays 0 and max_y stays
    // 1, while min_y drops to -1 and max_x grows to 2.
    EXPECT_EQ(a.united(b), (Bounds{0, -1, 2, 1}));
    EXPECT_FALSE(Bounds::of_points({}));
    const Point infinite[] = {{0, 0}, {kInf, 1}};
    EXPECT_FALSE(Bounds::of_points(infinite));
    // The NaN is tried last and then first, because a fold by comparisons can keep a NaN in one
    // position and lose it in the other, leaving a box that looks finite.
    const Point undefined_last[] = {{0, 0}, {1, kNaN}};
    EXPECT_FALSE(Bounds::of_points(undefined_last));
    const Point undefined_first[] = {{kNaN, 0}, {1, 1}};
    EXPECT_FALSE(Bounds::of_points(undefined_first));
    const Point single[] = {{2, 3}};
    // One point gives a box of no width or height, which still counts as valid.
    EXPECT_EQ(*Bounds::of_points(single), (Bounds{2, 3, 2, 3}));
    EXPECT_TRUE(Bounds::of_points(single)->is_valid());
}

TEST(ConvexPolygon, AcceptsEitherOrientationAndRejectsStarsAndDegenerates) {
    const auto ccw = ConvexPolygon::make(Point{0, 0}, Point{1, 0}, Point{1, 1}, Point{0, 1});
    const auto cw = ConvexPolygon::make(Point{0, 0}, Point{0, 1}, Point{1, 1}, Point{1, 0});
    ASSERT_TRUE(ccw && cw);
    // A clockwise polygon keeps the order it was given in, so callers cannot assume one
    // orientation of the stored points.
    EXPECT_EQ(cw->points()[1], (Point{0, 1}));

    // A pentagram in drawing order turns the same way at every vertex but winds twice.
    std::vector<Point> convex_order;
    std::vector<Point> star_order;
    convex_order.reserve(5);
    star_order.reserve(5);
    for (int i = 0; i < 5; ++i) {
        const double a = 2 * std::numbers::pi * i / 5;
        convex_order.push_back({std::cos(a), std::sin(a)});
    }
    for (int i = 0; i < 5; ++i) {
        // Steps of two visit the vertices 0, 2, 4, 1, 3. Each turn is 144 degrees, 720 in total
        // against 360 for a convex outline, so checking the sign of the turns is not enough to
        // refuse it.
        star_order.push_back(convex_order[(2 * i) % 5]);
    }
    EXPECT_TRUE(ConvexPolygon::make(share(convex_order)));
    EXPECT_FALSE(ConvexPolygon::make(share(star_order)));

    EXPECT_FALSE(ConvexPolygon::make(Point{0, 0}, Point{1, 1}, Point{2, 2}));                     // collinear
    EXPECT_FALSE(ConvexPolygon::make(Point{0, 0}, Point{1, 0}, Point{0, 0}, Point{0, 1}));        // repeated point
    // The cross products of successive edges change sign here: 0.2 at (1, 0), then -0.4 at (0.5,
    // 0.2).
    EXPECT_FALSE(ConvexPolygon::make(Point{0, 0}, Point{1, 0}, Point{0.5, 0.2}, Point{0.5, 1}));  // reflex vertex
    EXPECT_FALSE(ConvexPolygon::make(Point{0, 0}, Point{kNaN, 0}, Point{0, 1}));
}

TEST(ConvexPolygon, JudgesUprightRectanglesAsAnyQuadrilateral) {
    struct Case {
        double x0, y0, x1, y1;
        bool convex;
    };
    // At 1e4 doubles lie about 1.8e-12 apart, so a height of 1e-10 is still there after rounding.
    // That case is refused for its flatness, not because its corners have merged.
    const Case cases[] = {
        {0.0, 0.0, 1.0, 0.13, true},                  // a staff line's band near the origin
        {15207.25, 1834.5, 15209.75, 1834.63, true},  // far along a long score
        {-3.0, -2.0, -2.0, 5.0, true},
        {0.0, 0.0, 1.0, 1e-10, false},  // flatter than the tolerance
        {1e4, 1e4, 1e4 + 1.0, 1e4 + 1e-10, false},
        {0.0, 0.0, 0.0, 1.0, false},  // no width
        {0.0, 0.0, kInf, 1.0, false},
    };
    for (const Case& c : cases) {
        for (const bool x_first : {true, false}) {
            const Point a{c.x0, c.y0};
            // Swapping the second and fourth corners reverses the orientation while the opposite
            // corner stays third. The verdict must be the same both ways.
            const Point b = x_first ? Point{c.x1, c.y0} : Point{c.x0, c.y1};
            const Point d = x_first ? Point{c.x0, c.y1} : Point{c.x1, c.y0};
            EXPECT_EQ(ConvexPolygon::make(a, b, Point{c.x1, c.y1}, d).has_value(), c.convex)
                << c.x0 << " " << c.y0 << " " << c.x1 << " " << c.y1 << " x first " << x_first;
        }
    }
}

TEST(SegmentsIntersect, CountsTouchingAndCollinearOverlap) {
    EXPECT_TRUE(segments_intersect({0, 0}, {2, 2}, {0, 2}, {2, 0}));
    EXPECT_TRUE(segments_intersect({0, 0}, {1, 0}, {1, 0}, {2, 1}));  // shared endpoint
    EXPECT_TRUE(segments_intersect({0, 0}, {2, 0}, {1, 0}, {3, 0}));  // collinear overlap
    // All four points lie on one line, so orientation says nothing and the extents have to decide:
    // 0 to 1 and 2 to 3 do not meet.
    EXPECT_FALSE(segments_intersect({0, 0}, {1, 0}, {2, 0}, {3, 0}));
    // The second segment runs along x + y = 1 and would meet the first at (0.5, 0.5), but it stops
    // at x = 0.4.
    EXPECT_FALSE(segments_intersect({0, 0}, {1, 1}, {0, 1}, {0.4, 0.6}));
}

// Regions moved by a shift alone are written without the transform's multiply-adds; every coordinate must still be
// the bits `apply` gives, zeros of either sign included.
TEST(ShapePrimitive, RegionsPlaceEveryPointAsTheTransformDoes) {
    const std::vector<Point> points{{-0.0, 0.0}, {1.5, -0.0}, {1.5, 2.25}, {0.0, 3.0}, {-3e-12, 7.0}, {-1.0, -0.0}};
    const auto contour = OutlineContour::make(share(std::vector<Point>(points)));
    ASSERT_TRUE(contour);
    const auto polygon =
        std::make_shared<const ShapePrimitive>(*FlattenedOutline::make(share(std::vector<OutlineContour>{*contour})));
    // Zero shifts are the delicate ones: 1 * -0.0 + 0 * 0.0 is 0.0, whereas adding a shift of -0.0
    // straight to -0.0 keeps -0.0. The last two are not plain identities with a shift: one has a
    // -0.0 coefficient, which == cannot tell from 0.0, and the other scales.
    const std::vector<ShapeTransform> transforms{
        {},
        ShapeTransform::translation(0.0, -0.0),
        ShapeTransform::translation(-0.0, 0.0),
        ShapeTransform::translation(-0.0, -0.0),
        ShapeTransform::translation(0.1, -0.3),
        ShapeTransform::translation(-1.5, 2.25),
        ShapeTransform::translation(3e-12, -7.0),
        {1.0, -0.0, 0.0, 1.0, 0.5, 0.5},
        {2.0, 0.0, 0.0, 0.5, 0.5, 0.0},
    };
    const auto bits = [](Point p) {
        return std::pair{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y)};
    };
    for (const ShapeTransform& t : transforms) {
        const PrimitiveRegions placed(*polygon, t);
        ASSERT_EQ(placed.size(), 1u);
        ASSERT_EQ(placed.region_size().contours, 1u);
        ASSERT_EQ(placed.region_size().points, points.size());
        // `write` receives bare pointers without lengths, so the buffers must first be sized from
        // region_size(): here six points and one contour end.
        std::vector<Point> contour(points.size());
        std::uint32_t end = 0;
        const auto box = placed.write(0, contour.data(), &end);
        // The end is one past the contour's last point, so a single contour ends at the point
        // count.
        EXPECT_EQ(end, points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(bits(contour[i]), bits(t.apply(points[i]))) << "point " << i << " shift " << t.tx << " " << t.ty;
        }
        // The box comes with the points, each zero of its corners the one the fold of the points keeps.
        const auto folded = Bounds::of_points(contour);
        ASSERT_TRUE(box && folded);
        // The lowest y of the source points is a tie between 0.0 and -0.0, so comparing by value
        // would not show which one the box took.
        EXPECT_EQ(bits({box->min_x, box->min_y}), bits({folded->min_x, folded->min_y}));
        EXPECT_EQ(bits({box->max_x, box->max_y}), bits({folded->max_x, folded->max_y}));
    }
}

TEST(ShapePrimitive, EnvelopeAndTransformValidation) {
    const auto envelope = [](std::vector<EnvelopeSample> samples) {
        return std::make_shared<const ShapePrimitive>(Envelope{share(std::move(samples))});
    };
    EXPECT_FALSE(ShapeComponent::make(envelope({{0, 0, 1}, {0, 0, 1}}), {}));  // same x twice
    EXPECT_FALSE(ShapeComponent::make(envelope({{0, 1, 0}, {1, 0, 1}}), {}));  // y_low above y_high
    const auto five = envelope({{0, 0, 1}, {1, 0, 2}, {2, 1, 2}, {3, 0, 1}, {4, 0, 1}});
    ASSERT_TRUE(ShapeComponent::make(five, {}));
    // Five samples leave four gaps between neighbours, and the region count is one per gap.
    EXPECT_EQ(PrimitiveRegions(*five, {}).size(), 4u);

    const auto square = std::make_shared<const ShapePrimitive>(Bounds{0, 0, 1, 1});
    EXPECT_FALSE(ShapeComponent::make(square, {1, 0, 0, 1, kNaN, 0}));
    // Every coefficient is finite, yet the corner at x = 1 lands on 1e308 + 1e308, past the
    // largest double. Checking the transform alone would miss it.
    EXPECT_FALSE(ShapeComponent::make(square, {1e308, 0, 0, 1, 1e308, 0}));  // a corner overflows
    // x runs from 2 * 0 + 1 to 2 * 1 + 1 and y from 3 * 0 + 1 to 3 * 1 + 1.
    EXPECT_EQ(ShapeComponent::make(square, {2, 0, 0, 3, 1, 1})->bounds(), (Bounds{1, 1, 3, 4}));
}

metrics::GlyphOutline outline_of(std::vector<metrics::GlyphOutlineCommand> commands) {
    return {std::move(commands)};
}

// Reads the first contour of the first component, so the geometry must have both. std::get throws
// if that primitive is not a flattened outline.
std::size_t contour_size(const ShapeGeometry& g) {
    const auto& outline = std::get<FlattenedOutline>(*g.components().front().primitive());
    return outline.contours()->front().points()->size();
}

TEST(GlyphOutlineGeometry, RejectsMalformedCommandLists) {
    using namespace metrics;
    EXPECT_FALSE(ShapeGeometry::from_glyph_outline(outline_of({})));
    // A line needs a current point, which it lacks until a MoveTo has set one.
    EXPECT_FALSE(ShapeGeometry::from_glyph_outline(outline_of({LineTo{{1, 0}}, LineTo{{1, 1}}, Close{}})));
    EXPECT_FALSE(ShapeGeometry::from_glyph_outline(outline_of({Close{}})));
    // The triangle is fine by itself, but the lone MoveTo after it starts a contour with no edges,
    // and that refuses the whole outline.
    EXPECT_FALSE(ShapeGeometry::from_glyph_outline(
        outline_of({MoveTo{{0, 0}}, LineTo{{1, 0}}, LineTo{{1, 1}}, Close{}, MoveTo{{5, 5}}})));
    EXPECT_FALSE(ShapeGeometry::from_glyph_outline(
        outline_of({MoveTo{{0, 0}}, LineTo{{1, 1}}, LineTo{{2, 2}}, Close{}})));  // collinear contour
}

TEST(GlyphOutlineGeometry, ClosingLineBackToStartKeepsFourPoints) {
    using namespace metrics;
    const auto g = ShapeGeometry::from_glyph_outline(
        outline_of({MoveTo{{0, 0}}, LineTo{{1, 0}}, LineTo{{1, 1}}, LineTo{{0, 1}}, LineTo{{0, 0}}, Close{}}));
    ASSERT_TRUE(g);
    // Five points are given and the last repeats the start. It is dropped, as keeping it would
    // leave a closing edge of no length.
    EXPECT_EQ(contour_size(*g), 4u);
    // The same outline without a Close is accepted and counts as closed.
    const auto unclosed = ShapeGeometry::from_glyph_outline(
        outline_of({MoveTo{{0, 0}}, LineTo{{1, 0}}, LineTo{{1, 1}}, LineTo{{0, 1}}, LineTo{{0, 0}}}));
    ASSERT_TRUE(unclosed);
    EXPECT_EQ(contour_size(*unclosed), 4u);
}

TEST(GlyphOutlineGeometry, FlattensCurvesWithinTheSubdivisionLimit) {
    std::vector<Point> points;
    flatten_quadratic(12, points, {0, 0}, {0.5, 0.003}, {1, 0});
    // The curve rises just 0.0015 above its chord, half the height of the control point, so one
    // segment will do. The start point is not written, which leaves the end point alone.
    EXPECT_EQ(points, (std::vector<Point>{{1, 0}}));
    points.clear();
    flatten_cubic(12, points, {0, 0}, {0.25, 0}, {0.75, 0}, {1, 0});
    EXPECT_EQ(points.size(), 1u);
    points.clear();
    // The ends lie 1e-3 apart while the curve climbs to y = 750 midway, so it needs many splits.
    // Twelve levels of halving bound the result at 2^12 = 4096 points.
    flatten_cubic(12, points, {0, 0}, {1000, 1000}, {-1000, 1000}, {1e-3, 0});
    EXPECT_GT(points.size(), 16u);
    EXPECT_LE(points.size(), 4096u);
    // The end point is exact, not merely near, so whatever follows the curve joins it without a
    // gap.
    EXPECT_EQ(points.back(), (Point{1e-3, 0}));
}

TEST(CutoutGeometry, TrimsCornersIntoBands) {
    const Bounds glyph{0, 0, 2, 3};
    const auto plain = ShapeGeometry::from_cutout_bounds(glyph, {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->components().size(), 1u);
    EXPECT_EQ(plain->bounds(), glyph);
    EXPECT_FALSE(ShapeGeometry::from_cutout_bounds({0, 0, 2, 0}, {}));

    // A north-east cut-out at (1.5, 1) trims the band above y = 1 to end at x = 1.5.
    const auto cut = ShapeGeometry::from_cutout_bounds(glyph, {.north_east = Point{1.5, 1}});
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->components().size(), 2u);
    // Y grows downward here, so "above" means smaller y: the band from 0 to 1 ends at x = 1.5, and
    // the one from 1 to 3 keeps the full width of 2.
    EXPECT_EQ(cut->components()[0].bounds(), (Bounds{0, 0, 1.5, 1}));
    EXPECT_EQ(cut->components()[1].bounds(), (Bounds{0, 1, 2, 3}));

    // Cut-outs that cover the whole width leave no band: the plain box stands.
    const auto covered =
        ShapeGeometry::from_cutout_bounds(glyph, {.north_west = Point{2, 3}, .north_east = Point{0, 3}});
    // Both cut-outs reach down to y = 3. The left one pushes the start to x = 2 and the right one
    // pulls the end to x = 0, so nothing remains between them.
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->components().size(), 1u);
    EXPECT_EQ(covered->bounds(), glyph);
}

TEST(SharedPrimitives, BecomeComponentsAtTheIdentityThatOutliveTheirGeometry) {
    const auto band = ConvexPolygon::make({0, 0}, {4, 0}, {4, 0.1}, {0, 0.1});
    ASSERT_TRUE(band);
    std::shared_ptr<const ShapePrimitive> kept;
    {
        const auto both = geometry_of_primitives({Bounds{1, 1, 2, 3}, *band});
        ASSERT_TRUE(both);
        ASSERT_EQ(both->components().size(), 2u);
        const auto alone =
            ShapeComponent::make(std::make_shared<const ShapePrimitive>(*band), ShapeTransform::identity());
        ASSERT_TRUE(alone);
        EXPECT_EQ(both->components()[1].bounds(), alone->bounds());
        // The band gives the left, top and right sides, and the box gives the bottom at y = 3.
        EXPECT_EQ(both->bounds(), (Bounds{0, 0, 4, 3}));
        // `both` is destroyed at the closing brace, so the read that follows is valid only if this
        // pointer shares ownership of the primitive.
        kept = both->components()[1].primitive();
    }
    // One component's primitive keeps the list that holds them all.
    EXPECT_EQ(std::get<ConvexPolygon>(*kept).points().size(), 4u);
    EXPECT_FALSE(geometry_of_primitives({}));
    // One box that is not finite is enough to refuse the geometry.
    EXPECT_FALSE(geometry_of_primitives({Bounds{0, 0, std::numeric_limits<double>::infinity(), 1}}));
}

}  // namespace
}  // namespace stavel_layout::shape
