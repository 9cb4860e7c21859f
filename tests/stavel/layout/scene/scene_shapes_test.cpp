// The shared shape builders: boxes and glyphs appended with their paint, the shape of every kind of paint, texts
// placed at a baseline, and the measure and column an x belongs to.
#include "stavel/layout/scene/scene_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stavel/layout/support/filtered_font.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::scene {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Column positions are relative to the measure's own x, so column 6.0 of a measure at x 10 stands
// at 16. Column i gets the onset i/4, and an empty list leaves the measure with no columns.
LayoutMeasure measure(std::uint32_t index, double x, double width, std::vector<double> columns) {
    LayoutMeasure m;
    m.index = index;
    m.x = x;
    m.width = width;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        m.segments.push_back({Ratio(static_cast<std::int64_t>(i), 4), columns[i]});
    }
    return m;
}

// A refused append must leave both lists as they were, because the test pairs shapes[1] with
// paint[1] by position. Four appends with two refusals therefore end at two entries in each list.
TEST(SceneShapes, BoxesAndGlyphsGoToBothListsOnlyWhenFinite) {
    prepare::ShapeCache cache;
    const auto& font = testing::leland();
    std::vector<shape::EngravingShape> shapes;
    LayeredPaint paint;
    EXPECT_TRUE(append_rect({0, 0, 2, 1}, PaintLayer::Rule, shapes, paint));
    EXPECT_FALSE(append_rect({0, 0, kInf, 1}, PaintLayer::Rule, shapes, paint));
    const prepare::PreparedGlyph head = cache.glyph(font, "noteheadBlack");
    EXPECT_TRUE(append_glyph(head, PaintLayer::Glyph, shapes, paint, 3.0, 2.0, 0.5));
    EXPECT_FALSE(append_glyph(head, PaintLayer::Glyph, shapes, paint, NAN, 2.0, 1.0));
    ASSERT_EQ(shapes.size(), 2u);
    ASSERT_EQ(paint.size(), 2u);
    EXPECT_EQ(shapes[0].bounds(), (Bounds{0, 0, 2, 1}));
    const auto& glyph = std::get<Glyph>(paint[1].second);
    EXPECT_EQ(glyph.origin, (Point{3.0, 2.0}));
    EXPECT_EQ(glyph.size, 0.5);
    // The font's metric box is scaled by the size first and then moved to the origin, so the left
    // edge is 3.0 plus half the glyph's own left edge.
    EXPECT_NEAR(shapes[1].bounds().min_x, 3.0 + 0.5 * head.metrics.south_west.x, 1e-9);
    EXPECT_NEAR(shapes[1].bounds().max_x, 3.0 + 0.5 * head.metrics.north_east.x, 1e-9);
}

TEST(SceneShapes, EveryPaintGeometryHasTheShapeItDraws) {
    prepare::ShapeCache cache;
    const auto& font = testing::leland();
    // Reduces a placed shape to its box, or to nullopt when the paint has no shape, so refusals
    // and extents are checked through one call.
    const auto bounds = [&](const PaintGeometry& g) -> std::optional<Bounds> {
        const auto placed = paint_geometry_shape(g, font, cache);
        return placed ? std::optional(placed->bounds()) : std::nullopt;
    };
    // A horizontal stroke of thickness 0.2 reaches 0.1 to each side of its line, but its ends get
    // no extra length, hence the exact 4.0.
    const auto box = bounds(LineSegment{{0, 0}, {4, 0}, 0.2});
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->min_y, -0.1, 1e-12);
    EXPECT_NEAR(box->max_y, 0.1, 1e-12);
    EXPECT_EQ(box->max_x, 4.0);
    EXPECT_FALSE(bounds(LineSegment{{0, 0}, {0, 0}, 0.2}));
    // This length is tiny but not zero, so comparing the two end points for equality would not be
    // enough to refuse it.
    EXPECT_FALSE(bounds(LineSegment{{0, 0}, {1e-17, 0}, 0.2}));
    EXPECT_FALSE(bounds(LineSegment{{0, 0}, {kInf, 0}, 0.2}));

    CubicRibbon ribbon;
    // The first four points run out along one edge and the last four run back along the other. The
    // box is that of the control points: it reaches y -2, while the outer curve itself only gets
    // to -1.5 at its middle.
    ribbon.points = {Point{0, 0}, {1, -2}, {3, -2}, {4, 0}, {4, 0}, {3, -1}, {1, -1}, {0, 0}};
    EXPECT_EQ(bounds(ribbon), (Bounds{0, -2, 4, 0}));

    EXPECT_FALSE(bounds(TextRun{2.0, shape::share<PositionedTextGlyph>({})}));
    // Glyph boxes take 0.8 of the size above the baseline and 0.25 below, so size 2 gives 5 - 1.6
    // at the top and 6 + 0.5 at the bottom. The second glyph has no advance and is given a width
    // of 0.01, which puts the right edge at 2.01.
    const auto text = bounds(TextRun{2.0, shape::share<PositionedTextGlyph>({{{1, 5}, 1.0, 3}, {{2, 6}, 0.0, 4}})});
    ASSERT_TRUE(text);
    EXPECT_NEAR(text->min_x, 1.0, 1e-12);
    EXPECT_NEAR(text->max_x, 2.01, 1e-12);
    EXPECT_NEAR(text->min_y, 5.0 - 1.6, 1e-12);
    EXPECT_NEAR(text->max_y, 6.0 + 0.5, 1e-12);

    const auto name = std::make_shared<const std::string>("noteheadBlack");
    const auto glyph = bounds(Glyph{{10, 1}, 1.0, name});
    ASSERT_TRUE(glyph);
    // At size 1 a plain glyph and a pure translation to the same origin must give identical boxes,
    // so this is an exact comparison.
    EXPECT_EQ(bounds(TransformedGlyph{ShapeTransform::translation(10, 1), name}), glyph);
    EXPECT_FALSE(bounds(TransformedGlyph{ShapeTransform{NAN, 0, 0, 1, 0, 0}, name}));
    const auto wide = bounds(ScaledGlyph{{10, 1}, 2.0, 1.0, name});
    ASSERT_TRUE(wide);
    // Subtracting the two edges removes the origin, which leaves the horizontal scale of 2 as the
    // only difference from the plain glyph.
    EXPECT_NEAR(wide->max_x - wide->min_x, 2.0 * (glyph->max_x - glyph->min_x), 1e-9);
}

TEST(SceneShapes, TextStandsOnItsBaselineAndAnEmptyTextKeepsABox) {
    const auto& font = testing::leland();
    const auto placed = positioned_text_geometry(font, "8va", 2.0, 10.0, 1.7);
    ASSERT_TRUE(placed);
    const auto& run = std::get<TextRun>(placed->paint);
    ASSERT_EQ(run.glyphs->size(), 3u);
    EXPECT_EQ(run.glyphs->front().origin.x, 2.0);
    // The vertical extent follows from the size and not from the ink: with baseline 10 and size
    // 1.7 the box runs from 8.64 to 10.425.
    EXPECT_NEAR(placed->shape.bounds().min_y, 10.0 - 0.8 * 1.7, 1e-12);
    EXPECT_NEAR(placed->shape.bounds().max_y, 10.0 + 0.25 * 1.7, 1e-12);
    EXPECT_NEAR(placed->shape.bounds().max_x, 2.0 + font.shape_text("8va", 1.7).advance_x, 1e-12);

    // Unlike an empty TextRun given to paint_geometry_shape, an empty string is accepted here and
    // keeps a box 0.01 wide.
    const auto empty = positioned_text_geometry(font, "", 2.0, 10.0, 1.7);
    ASSERT_TRUE(empty);
    EXPECT_NEAR(empty->shape.bounds().max_x - empty->shape.bounds().min_x, 0.01, 1e-12);
    EXPECT_FALSE(positioned_text_geometry(font, "x", kInf, 10.0, 1.7));
}

TEST(SceneShapes, OnlyAGlyphTheFontHasItselfIsExact) {
    testing::FilteredFont font(testing::leland());
    // Naming a glyph in missing makes it count as not the font's own, so the same font gives both
    // answers.
    font.missing.insert("stringsUpBow");
    EXPECT_TRUE(required_glyph_is_exact(font, "stringsDownBow"));
    EXPECT_FALSE(required_glyph_is_exact(font, "stringsUpBow"));
}

TEST(SceneShapes, OwnerFromXTakesTheNearestMeasureAndColumn) {
    const std::vector<LayoutMeasure> measures{measure(0, 0.0, 10.0, {1.0, 5.0}), measure(1, 10.0, 10.0, {1.0, 6.0}),
                                              measure(2, 20.0, 10.0, {})};
    struct Case {
        double x;
        OwnerColumn owner;
    };
    // The measure is chosen first, then the nearest column inside it. For x 14 that is measure 1,
    // where the columns stand at 11 and 16, and 16 is nearer by 2 against 3. A measure without
    // columns yields no column, and an x past the end stays with the last measure.
    for (const Case& c : std::vector<Case>{
             {-4.0, {0, 0}},  // left of the first measure
             {3.0, {0, 0}},   // a tie between columns goes to the earlier one
             {10.0, {0, 1}},  // on the boundary: the lower measure
             {12.0, {1, 0}},
             {14.0, {1, 1}},
             {25.0, {2, std::nullopt}},
             {99.0, {2, std::nullopt}},
         }) {
        EXPECT_EQ(owner_from_x(measures, c.x), c.owner) << c.x;
    }
    EXPECT_EQ(owner_from_x({}, 3.0), OwnerColumn{});
}

TEST(SceneShapes, CollectorsSkipOrRefuseDegenerateStrokes) {
    // The middle stroke starts and ends at the same point. The appending collector drops it and
    // keeps the other two, while the all-or-nothing collector gives no list at all because of it.
    const std::vector<LineSegment> strokes{{{0, 0}, {1, 0}, 0.1}, {{2, 0}, {2, 0}, 0.1}, {{3, 0}, {4, 1}, 0.1}};
    std::vector<shape::EngravingShape> shapes;
    append_stroke_shapes(strokes, shapes);
    EXPECT_EQ(shapes.size(), 2u);
    EXPECT_FALSE(all_stroke_shapes(strokes));
    EXPECT_EQ(all_stroke_shapes(std::span(strokes).first(1))->size(), 1u);
    // The second polygon has two points and so encloses no area, which is enough to refuse the
    // whole list.
    const std::vector<SharedList<Point>> polygons{shape::share<Point>({{0, 0}, {1, 0}, {0, 1}}),
                                                  shape::share<Point>({{0, 0}, {1, 0}})};
    EXPECT_FALSE(all_polygon_shapes(polygons));
    EXPECT_EQ(all_polygon_shapes(std::span(polygons).first(1))->size(), 1u);
}

}  // namespace
}  // namespace stavel_layout::scene
