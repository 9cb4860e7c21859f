/*
 * Renders small hand-built layouts and single canvas calls into pixel buffers and compares bytes,
 * error kinds and messages. A lane test fills a LayoutFixture, freezes it with finish, may still
 * alter the returned layout, and hands it to the one shared painter. finish moves the scene
 * builder away, so objects are added before it and a fixture is finished once. Pixel positions
 * follow from the scale: at 10 pixels per staff space, x = 2.5 is pixel 25.
 */
#include "stavel/paint/painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stavel/paint/draw/canvas.h"
#include "stavel/paint/support/layout_fixture.h"

namespace stavel_paint {
namespace {

using namespace stavel_paint::testing;
using stavel_layout::collision::ObjectClass;
using stavel_model::identity::ComponentKind;

const SliceColours kColours{{255, 255, 255, 255}, {0, 0, 0, 255}};

/// A lane 4 staff spaces tall without staves, so that nothing but the scene's paint is drawn.
LayoutFixture bare_lane(std::size_t measures = 2) {
    LayoutFixture fixture(measures);
    // The fixture's constructor reads its last staff offset to set the lane's bottom, so the
    // staves can go only after it has run. The bottom moves from 2 + 6 = 8 to 4.
    fixture.layout.lanes[0].staff_offsets.clear();
    fixture.layout.lanes[0].top = 0.0;
    fixture.layout.lanes[0].bottom = 4.0;
    return fixture;
}

// Several calls here break more than one rule at once, and the error that comes back shows which
// check ran first: font context, scale, lane, column, then allocation.
TEST(LaneSlices, ChecksRunInOrderAndTheFontContextFirst) {
    auto fixture = bare_lane();
    auto& layout = fixture.finish();
    const Painter& painter = shared_painter();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    auto wrong = layout;
    wrong.font_context = {9, 9, 9, 9};
    const auto mismatch = painter.render_slice(wrong, 5, {7, 0, -1}, kColours, nan);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind, PaintError::Kind::FontContextMismatch);

    for (const double scale : {0.0, -1.0, std::numeric_limits<double>::infinity(), nan}) {
        const auto refused = painter.render_slice(layout, 5, {7, 0, -1}, kColours, scale);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, PaintError::Kind::InvalidScale);
    }
    EXPECT_EQ(painter.render_slice(layout, 0, {0, 0, 1}, kColours, -1.0).error().message(),
              "scale must be positive and finite, got -1");
    EXPECT_EQ(painter.render_slice(layout, 0, {0, 0, 1}, kColours, nan).error().message(),
              "scale must be positive and finite, got NaN");
    // A positive subnormal scale passes the check; its lane is no pixel tall.
    EXPECT_EQ(painter.render_slice(layout, 0, {0, 0, 1}, kColours, std::numeric_limits<double>::denorm_min())
                  .error()
                  .message(),
              "could not allocate pixmap 1x0");

    // Lane 1 is one past the fixture's only lane. Column 7 and width -1 are bad as well, so the
    // lane is checked before the column.
    EXPECT_EQ(painter.render_slice(layout, 1, {7, 0, -1}, kColours, 10.0).error().message(),
              "lane index 1 out of range");
    EXPECT_EQ(painter.render_slice(layout, 0, {2, 0, -1}, kColours, 10.0).error().message(),
              "column measure index 2 out of range");
    // Width -1 reports both sides as 0, while width 0 below keeps the real height of 4 spaces * 10
    // = 40 pixels.
    EXPECT_EQ(painter.render_slice(layout, 0, {0, 0, -1}, kColours, 10.0).error().message(),
              "could not allocate pixmap 0x0");
    EXPECT_EQ(painter.render_slice(layout, 0, {0, 0, 0}, kColours, 10.0).error().message(),
              "could not allocate pixmap 0x40");
    // The lane would be 4 * 1e10 = 40000000000 pixels tall, more than 32 bits hold, and the
    // message then gives 0x0 rather than a wrapped size.
    EXPECT_EQ(painter.render_slice(layout, 0, {0, 0, 10}, kColours, 1e10).error().message(),
              "could not allocate pixmap 0x0");
}

TEST(LaneSlices, ALaneWithoutInkIsAllBackground) {
    auto fixture = bare_lane();
    const auto& layout = fixture.finish();
    const auto slice = shared_painter().render_slice(layout, 0, {0, 0, 100}, kColours, 30.0);
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->width, 100u);
    EXPECT_EQ(slice->height, 120u);
    ASSERT_EQ(slice->pixels.size(), 48000u);
    for (std::size_t i = 0; i < slice->pixels.size(); ++i) {
        ASSERT_EQ(slice->pixels[i], 255) << i;
    }
}

TEST(LaneSlices, AColumnDrawsItsMeasuresScenePaintAtItsOwnOffset) {
    auto fixture = bare_lane();
    // One box in each measure; the second column's box lands at its own pixel 20.
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {2, 1, 3, 2}, Bounds{2, 1, 3, 2}, 0);
    // Its x of 12 to 13 less the column's start at 10 gives pixels 20 to 30, so pixel 25 is inside
    // and 35 outside. Red tells it from the first box, which has no colour of its own and takes
    // the black ink.
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {12, 1, 13, 2}, Bounds{12, 1, 13, 2}, 1,
                0, scene::Rgba{255, 0, 0, 255});
    const auto& layout = fixture.finish();
    const auto second = shared_painter().render_slice(layout, 0, {1, 100, 100}, kColours, 10.0);
    ASSERT_TRUE(second);
    EXPECT_EQ(pixel(second->pixels, 100, 25, 15), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(second->pixels, 100, 35, 15), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    const auto first = shared_painter().render_slice(layout, 0, {0, 0, 100}, kColours, 10.0);
    EXPECT_EQ(pixel(first->pixels, 100, 25, 15), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(LaneSlices, HiddenStavesAndStaffMeasuresDrawNothing) {
    auto fixture = bare_lane();
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {2, 1, 3, 2}, Bounds{2, 1, 3, 2}, 0);
    auto& layout = fixture.finish();
    layout.measure_visibilities.push_back({0, 0, 0, 0, false});
    const auto hidden = shared_painter().render_slice(layout, 0, {0, 0, 100}, kColours, 10.0);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(pixel(hidden->pixels, 100, 25, 15)[0], 255);
}

TEST(LaneSlices, GridCutsTheLayoutIntoMeasureColumns) {
    LayoutFixture fixture(2);
    auto& layout = fixture.finish();
    const auto grid = shared_painter().grid(layout, 10.0);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->columns, (std::vector<stavel_core::grid::GridColumn>{{0, 0, 100}, {1, 100, 100}}));
    EXPECT_EQ(shared_painter().grid(layout, 0.0).error().message(), "scale must be positive and finite, got 0");
    layout.measures.clear();
    EXPECT_EQ(shared_painter().grid(layout, 10.0).error().message(), "grid construction failed: no measures provided");
    // The copy has no measures left and is asked for at scale -1, yet the font context is what
    // gets reported.
    auto wrong = layout;
    wrong.font_context = {};
    EXPECT_EQ(shared_painter().grid(wrong, -1.0).error().kind, PaintError::Kind::FontContextMismatch);
}

TEST(LaneSlices, ScaleForBucketMakesTheTallestLane120PixelsAtBucketZero) {
    LayoutFixture fixture;
    auto& layout = fixture.finish();
    layout.lanes[0].top = 0.0;
    layout.lanes[0].bottom = 8.0;
    auto other = layout.lanes[0];
    // A lane whose height is not a number must not count as the tallest: the scale stays 120 / 8 =
    // 15.
    other.bottom = std::numeric_limits<double>::quiet_NaN();
    layout.lanes.push_back(other);
    EXPECT_DOUBLE_EQ(shared_painter().scale_for_bucket(layout, 0), 15.0);
    // One bucket is a factor of 1.25: 15 / 1.25 = 12 here, and 120 * 1.25 = 150 for bucket 1
    // below.
    EXPECT_DOUBLE_EQ(shared_painter().scale_for_bucket(layout, -1), 12.0);
    layout.lanes.clear();
    // Without lanes the scale comes out as for a lane 1 space tall.
    EXPECT_DOUBLE_EQ(shared_painter().scale_for_bucket(layout, 0), 120.0);
    EXPECT_DOUBLE_EQ(shared_painter().scale_for_bucket(layout, 1), 150.0);
}

TEST(CollisionOverlay, MarksTheRecordsOfTheLaneAndNothingWithoutALineWidth) {
    auto fixture = bare_lane();
    const auto a =
        fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {1, 1, 3, 3}, Bounds{0, 0, 0, 0});
    auto& layout = fixture.finish();
    stavel_layout::collision::CollisionRecord record;
    record.first.id = a;
    record.second.id = a;
    record.cause = stavel_layout::collision::Moved{};
    record.at = {6, 2};
    // finish leaves the collision list empty, so the record is put in afterwards.
    layout.scene.collisions = stavel_layout::shape::share(std::vector{record});

    auto draw = [&](const CollisionOverlayStyle& style) {
        auto pixmap = draw::Pixmap::create(100, 40);
        draw::Canvas canvas(*pixmap, 10.0f, 0.0f, 0.0f, draw::Colour::from_rgba({0, 0, 0, 255}));
        paint_collision_overlay(canvas, layout, 0, style, 0.0, 10.0);
        return pixmap->premultiplied_rgba();
    };
    CollisionOverlayStyle style;
    // 0.2 spaces are 2 pixels, one on each side of an edge. The outline at x = 1 thus covers
    // columns 9 and 10, while column 20 lies in the middle of the box from 10 to 30.
    style.line_width = 0.2;
    style.marker_half_size = 1.0;
    const auto marked = draw(style);
    EXPECT_EQ(pixel(marked, 100, 60, 20)[0], 255);  // the cross, in the colour of moved objects
    EXPECT_EQ(pixel(marked, 100, 60, 20)[3], 255);
    EXPECT_EQ(pixel(marked, 100, 10, 20)[3], 255);  // the object's outline
    EXPECT_EQ(pixel(marked, 100, 20, 20)[3], 0);    // inside it
    style.line_width = 0.0;
    const auto unmarked = draw(style);
    EXPECT_TRUE(std::ranges::all_of(unmarked, [](std::uint8_t b) { return b == 0; }));
}

// ---- Canvas ----

std::vector<std::uint8_t> on_canvas(std::uint32_t width, std::uint32_t height, auto&& draw_on) {
    auto pixmap = draw::Pixmap::create(width, height);
    draw::Canvas canvas(*pixmap, 10.0f, 0.0f, 0.0f, draw::Colour::from_rgba({0, 0, 0, 255}));
    draw_on(canvas);
    return pixmap->premultiplied_rgba();
}

bool blank(const std::vector<std::uint8_t>& pixels) {
    return std::ranges::all_of(pixels, [](std::uint8_t b) { return b == 0; });
}

TEST(Canvas, APixelAlignedVerticalLineCoversOneWholeColumn) {
    const auto pixels =
        on_canvas(40, 20, [](draw::Canvas& c) { c.stroke_pixel_aligned_vertical_line(2.0, 0.0, 1.04, 0.1); });
    // On the pixel centre 20.5, from row -0.5 for round(10.4) = 10 pixels.
    for (std::uint32_t y = 0; y < 9; ++y) {
        // The line ends at row 9.5 and covers row 9 only in part, so full cover is checked for
        // rows 0 to 8 and emptiness at row 10.
        EXPECT_EQ(pixel(pixels, 40, 20, y)[3], 255) << y;
        EXPECT_EQ(pixel(pixels, 40, 19, y)[3], 0) << y;
        EXPECT_EQ(pixel(pixels, 40, 21, y)[3], 0) << y;
    }
    EXPECT_EQ(pixel(pixels, 40, 20, 10)[3], 0);
    // A stroked line at the same place straddles two columns.
    const auto stroked = on_canvas(40, 20, [](draw::Canvas& c) { c.stroke_line(2.0, 0.0, 2.0, 1.04, 0.1); });
    // Centred on x = 20.0 and 1 pixel wide, it reaches from 19.5 to 20.5 and covers half of each
    // column.
    EXPECT_GT(pixel(stroked, 40, 19, 4)[3], 0);
    EXPECT_GT(pixel(stroked, 40, 20, 4)[3], 0);
    EXPECT_LT(pixel(stroked, 40, 20, 4)[3], 255);
}

TEST(Canvas, DegenerateShapesDrawNothing) {
    EXPECT_TRUE(blank(on_canvas(20, 20, [](draw::Canvas& c) {
        // All these calls share one canvas, so ink from a single one fails the test. They cover
        // too few points, a negative or infinite size, a zero line width and a NaN coordinate.
        c.fill_polygon({});
        std::vector<Point> two{{0, 0}, {1, 1}};
        c.fill_polygon(two);
        c.fill_rect(0, 0, -1, 1);
        c.fill_rect(0, 0, 1, std::numeric_limits<double>::infinity());
        c.stroke_line(0, 0, 1, 1, 0.0);
        c.stroke_line(0, 0, std::numeric_limits<double>::quiet_NaN(), 1, 0.2);
    })));
}

TEST(Canvas, DrawnTextAdvancesAsMeasured) {
    const draw::Faces& faces = shared_painter().font().faces();
    double advance = -1.0;
    EXPECT_TRUE(blank(on_canvas(20, 20, [&](draw::Canvas& c) { advance = c.draw_text(faces, "", 0, 1, 1.8); })));
    EXPECT_EQ(advance, 0.0);
    const auto inked = on_canvas(200, 40, [&](draw::Canvas& c) { advance = c.draw_text(faces, "Sonata", 1, 3, 2.0); });
    EXPECT_FALSE(blank(inked));
    // The text starts at x = 1, so equality with the measured width shows that the advance is a
    // distance and not the pen's end position.
    EXPECT_NEAR(advance, faces.measure_text("Sonata", 2.0), 1e-9);
}

}  // namespace
}  // namespace stavel_paint
