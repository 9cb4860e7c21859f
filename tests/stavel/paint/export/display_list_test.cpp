/*
 * Checks how a finished layout becomes a display list: filled paths in page coordinates, measured
 * in staff spaces, inside a view box. The page tests build a small layout with LayoutFixture,
 * change a field or two, and read the commands that build_page_display_list returns, or the error
 * and its wording. Paint is moved by its lane, system and page offset before it is compared with
 * the view box, so most expected points are sums of those numbers. The GeometryPath tests go one
 * level lower and call geometry_path and path_intersects directly, without a layout. The order of
 * checks matters too: font context first, then the options, with the first bad field named.
 */
#include "stavel/paint/export/display_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stavel/paint/paint/lane_painter.h"
#include "stavel/paint/support/layout_fixture.h"

namespace stavel_paint::exports {
namespace {

using namespace stavel_paint::testing;
using stavel_layout::collision::ObjectClass;
using stavel_model::identity::ComponentKind;

// A valid starting point for the tests, which copy it and spoil or set single fields. The two
// scales differ, so a mix-up of points and pixels would show in the results.
PageExportOptions options() {
    PageExportOptions o;
    o.points_per_staff_space = 4.0;
    o.pixels_per_staff_space = 10.0;
    return o;
}

TEST(PageDisplayList, OptionsAreCheckedInOrderForEveryPageOperation) {
    LayoutFixture fixture;
    const auto& layout = fixture.finish();
    struct Case {
        double points;
        double pixels;
        double output;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The fourth case has three bad values and must name the points, which are checked first. In
    // the last two cases both factors are valid alone, but their product is not: 1e200 times 1e200
    // overflows to infinity, and 1e-200 times 1e-200 underflows to zero. The product therefore
    // needs a check of its own.
    for (const Case& c :
         {Case{0.0, 10.0, 1.0, "points_per_staff_space"}, Case{4.0, -1.0, 1.0, "pixels_per_staff_space"},
          Case{4.0, 10.0, nan, "output_scale"}, Case{inf, 0.0, 0.0, "points_per_staff_space"},
          Case{4.0, 1e200, 1e200, "effective raster scale must be positive and finite"},
          Case{4.0, 1e-200, 1e-200, "effective raster scale must be positive and finite"}}) {
        PageExportOptions o = options();
        o.points_per_staff_space = c.points;
        o.pixels_per_staff_space = c.pixels;
        o.output_scale = c.output;
        const auto built = shared_painter().build_page_display_list(layout, 0, o);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().message(), std::string("invalid export options: ") + c.text);
        // An SVG has no pixels, yet a bad pixel or output scale refuses it as well: the page
        // operations tried here share one check of the options.
        const auto svg = shared_painter().export_page_svg(layout, 0, o);
        ASSERT_FALSE(svg);
        EXPECT_EQ(svg.error().kind, PaintError::Kind::InvalidExportOptions);
    }
}

TEST(PageDisplayList, RefusesAnotherFontContextBeforeAnythingElse) {
    LayoutFixture fixture;
    auto& layout = fixture.finish();
    layout.font_context = {1, 2, 3, 4};
    PageExportOptions bad = options();
    bad.points_per_staff_space = 0.0;
    // Three things are wrong at once: the font context, page 7 of a one-page layout, and a zero
    // point scale. The error kind shows which check comes first.
    const auto built = shared_painter().build_page_display_list(layout, 7, bad);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind, PaintError::Kind::FontContextMismatch);
    // The message is compared only up to the painter's own numbers, which depend on the fonts it
    // was built with.
    EXPECT_TRUE(built.error().message().starts_with(
        "layout font context FontContextId { engraving: 1, text: 2, styles: 3, fallbacks: 4 } is incompatible with "
        "painter font context FontContextId { engraving: "));
}

TEST(PageDisplayList, RefusesAPageBeyondTheLayoutAndAnEmptyViewBox) {
    LayoutFixture fixture;
    auto& layout = fixture.finish();
    // The fixture has a single page, so index 1 is the first one past the end.
    const auto missing = shared_painter().build_page_display_list(layout, 1, options());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "page index 1 is out of range");
    // The width of the view box comes from the layout, not from the single page, so zero here
    // leaves the page with no area even though its height is still good.
    layout.page_width = 0.0;
    const auto flat = shared_painter().build_page_display_list(layout, 0, options());
    ASSERT_FALSE(flat);
    EXPECT_EQ(flat.error().message(), "invalid export options: view-box extents must be positive and finite");
}

TEST(PageDisplayList, BackgroundIsTheFirstRectangleOverTheWholePage) {
    LayoutFixture fixture;
    auto& layout = fixture.finish();
    PageExportOptions o = options();
    o.background = Rgba{255, 255, 255, 255};
    // A layout whose scene has no paint list at all is a page of background alone.
    for (const bool scene_paint : {true, false}) {
        // The pass with a paint list has to come first, because this assignment is not undone for
        // the next pass.
        if (!scene_paint) {
            layout.scene.paint = nullptr;
        }
        const auto list = shared_painter().build_page_display_list(layout, 0, o);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->view_box, (ViewBox{0, 0, 30, 40}));
        ASSERT_EQ(list->primitives->size(), 1u);
        const auto& background = (*list->primitives)[0];
        EXPECT_EQ(background.colour, (Rgba{255, 255, 255, 255}));
        // The rectangle has the corners of the view box, 30 by 40, starting at the origin and
        // going along the top edge first. It does not depend on where the system stands.
        EXPECT_EQ(*background.commands,
                  (std::vector<PathCommand>{MoveTo{0, 0}, LineTo{30, 0}, LineTo{30, 40}, LineTo{0, 40}, Close{}}));
    }
}

TEST(PageDisplayList, ScenePaintMovesToItsSystemOnThePageAndIsCulledByItsBox) {
    LayoutFixture fixture;
    // The system stands at (5, 5) on its page, so a box from x = -5 lands on the page's left edge.
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {1, 1, 2, 2}, Bounds{1, 1, 2, 2});
    // Moved by 5, this box spans x from -2 to 0 and shares just the page's left edge, which is
    // enough to keep it. The next one spans -3 to -1 and is dropped, so two of the three boxes
    // remain.
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {-7, 0, -5, 1}, Bounds{-7, 0, -5, 1});
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {-8, 0, -6, 1}, Bounds{-8, 0, -6, 1}, 0,
                0, Rgba{10, 0, 255, 128});
    const auto& layout = fixture.finish();
    const auto list = shared_painter().build_page_display_list(layout, 0, options());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->primitives->size(), 2u);
    EXPECT_EQ(*(*list->primitives)[0].commands,
              (std::vector<PathCommand>{MoveTo{6, 6}, LineTo{7, 6}, LineTo{7, 7}, LineTo{6, 7}, Close{}}));
    // The first box was added without a colour of its own, so it takes the ink colour from the
    // options.
    EXPECT_EQ((*list->primitives)[0].colour, options().ink_color);
    const auto& touching = *(*list->primitives)[1].commands;
    // The second command is the corner at the right end of the box's first edge: -5 + 5 = 0,
    // exactly on the page edge.
    EXPECT_EQ(std::get<LineTo>(touching[1]).x, 0.0);
}

TEST(PageDisplayList, PaintOfASystemOnAnotherPageIsLeftOut) {
    LayoutFixture fixture(2);
    // The second system begins at x 10 in the scene and is placed at y 45 in the layout. Its page,
    // added next, begins at y 40, which leaves 45 - 40 = 5 on the page itself.
    fixture.layout.systems.push_back({1, 1, 10.0, 0.0, 5.0, 45.0});
    fixture.layout.pages.push_back({40.0, 40.0});
    fixture.layout.measures[1].system = 1;
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {1, 1, 2, 2}, Bounds{1, 1, 2, 2});
    const auto second = fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {11, 1, 12, 2},
                                    Bounds{11, 1, 12, 2}, std::nullopt);
    auto& layout = fixture.finish();
    // The builder fills a system from a measure; this object names the second system itself.
    auto objects = *layout.scene.objects;
    objects[second].owner.system = 1;
    // The scene holds its objects as a shared list, so the owner is changed in a copy and that
    // copy is put in the list's place.
    layout.scene.objects = stavel_layout::shape::share(std::move(objects));
    const auto first_page = shared_painter().build_page_display_list(layout, 0, options());
    const auto second_page = shared_painter().build_page_display_list(layout, 1, options());
    ASSERT_TRUE(first_page);
    ASSERT_TRUE(second_page);
    // One primitive on each page shows both directions: neither page picks up the box of the
    // other's system. Both boxes end at the same page position, so a wrong page would not be
    // noticed from the points alone.
    ASSERT_EQ(first_page->primitives->size(), 1u);
    ASSERT_EQ(second_page->primitives->size(), 1u);
    // The second system starts at x 10 and stands at (5, 5) on its page.
    EXPECT_EQ(std::get<MoveTo>((*second_page->primitives)[0].commands->front()), (MoveTo{6, 6}));
}

TEST(PageDisplayList, ALayoutChangedBetweenCallsIsSortedAfresh) {
    LayoutFixture fixture;
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {1, 1, 2, 2}, Bounds{1, 1, 2, 2});
    auto& layout = fixture.finish();
    const auto before = shared_painter().build_page_display_list(layout, 0, options());
    // The layout is changed in place and keeps its address, so anything remembered from the first
    // call under that address would be stale. The second list must give x = 1 + 8 = 9, while the
    // first, already built, must still say 6.
    layout.systems[0].page_x = 8.0;
    const auto after = shared_painter().build_page_display_list(layout, 0, options());
    ASSERT_TRUE(before && after);
    EXPECT_EQ(std::get<MoveTo>((*before->primitives)[0].commands->front()), (MoveTo{6, 6}));
    EXPECT_EQ(std::get<MoveTo>((*after->primitives)[0].commands->front()), (MoveTo{9, 6}));
}

TEST(PageDisplayList, LaneOriginComesFromTheStaffPlacement) {
    LayoutFixture fixture;
    // The placement moves the lane down and leaves x alone: the box's top at 1 becomes 1 + 10 + 5
    // = 16. Without a placement, as in the tests above, the same box lands at y 6.
    fixture.layout.staff_placements.push_back({0, 0, 12.0, 2.0, 0, true, 1.0, 4.0, true});
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {1, 1, 2, 2}, Bounds{1, 1, 2, 2});
    const auto& layout = fixture.finish();
    const auto list = shared_painter().build_page_display_list(layout, 0, options());
    ASSERT_TRUE(list);
    // Lane origin 12 − 2 = 10, system at page y 5.
    EXPECT_EQ(std::get<MoveTo>((*list->primitives)[0].commands->front()), (MoveTo{6, 16}));
}

TEST(PageDisplayList, PageTextsAreOnTheirPageLessThePageOffset) {
    LayoutFixture fixture;
    fixture.layout.pages[0].y_offset = 100.0;
    stavel_layout::PageTextObject text;
    text.page = 0;
    text.primitives = stavel_layout::shape::share<stavel_layout::PagePaintPrimitive>(
        {{Bounds{2, 103, 4, 104}, Rgba{1, 2, 3, 255}, stavel_layout::scene::PaintLayer::Text}});
    stavel_layout::PageTextObject elsewhere = text;
    // The layout has no page 3. Such a text is left out without an error.
    elsewhere.page = 3;
    fixture.layout.page_texts = stavel_layout::shape::share(std::vector{text, elsewhere});
    const auto& layout = fixture.finish();
    const auto list = shared_painter().build_page_display_list(layout, 0, options());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->primitives->size(), 1u);
    EXPECT_EQ(std::get<MoveTo>((*list->primitives)[0].commands->front()), (MoveTo{2, 3}));
    EXPECT_EQ((*list->primitives)[0].colour, (Rgba{1, 2, 3, 255}));
}

TEST(GeometryPath, OutlinesEveryKindOfScenePaint) {
    const auto& font = shared_painter().font();
    // A line becomes a filled band with half its width on either side: 0.1 wide gives y from 0.05
    // to -0.05.
    const auto band = geometry_path(font, stavel_layout::scene::LineSegment{{0, 0}, {10, 0}, 0.1}, 0.0);
    ASSERT_TRUE(band);
    EXPECT_EQ(*band, (std::vector<PathCommand>{MoveTo{0, 0.05}, LineTo{10, 0.05}, LineTo{10, -0.05}, LineTo{0, -0.05},
                                               Close{}}));
    // No length, no width, and a length too small to give a direction: none of these has an
    // outline, and the answer is no path rather than an empty one.
    for (const auto& degenerate : {stavel_layout::scene::LineSegment{{0, 0}, {0, 0}, 0.1},
                                   stavel_layout::scene::LineSegment{{0, 0}, {1, 0}, 0.0},
                                   stavel_layout::scene::LineSegment{{0, 0}, {1e-17, 0}, 0.1}}) {
        EXPECT_FALSE(geometry_path(font, degenerate, 0.0));
    }
    EXPECT_FALSE(geometry_path(font, stavel_layout::shape::share<Point>({}), 0.0));
    // The last argument is added to y alone: the points at y 0 and 1 come out at 2 and 3, and x is
    // unchanged.
    const auto polygon = geometry_path(font, stavel_layout::shape::share<Point>({{0, 0}, {1, 0}, {0, 1}}), 2.0);
    EXPECT_EQ(*polygon, (std::vector<PathCommand>{MoveTo{0, 2}, LineTo{1, 2}, LineTo{0, 3}, Close{}}));

    // Glyphs take exactly the named outline, placed by their origin and scale, with the offset on y.
    const auto* outline = font.glyph_outline("noteheadBlack");
    ASSERT_NE(outline, nullptr);
    const auto placed = geometry_path(font, stavel_layout::scene::Glyph{{3, 4}, 2.0, glyph_name("noteheadBlack")}, 1.0);
    ASSERT_TRUE(placed);
    ASSERT_EQ(placed->size(), outline->commands.size());
    const auto& first = std::get<stavel_layout::metrics::MoveTo>(outline->commands.front()).to;
    EXPECT_EQ(std::get<MoveTo>(placed->front()), (MoveTo{3 + 2 * first.x, 4 + 1 + 2 * first.y}));
    // The matrix turns the glyph upside down before the offset is added, giving -y + 4 + 1. Adding
    // the offset first would flip it too and give -y - 1 + 4.
    const auto transformed = geometry_path(
        font, stavel_layout::scene::TransformedGlyph{{1, 0, 0, -1, 3, 4}, glyph_name("noteheadBlack")}, 1.0);
    EXPECT_EQ(std::get<MoveTo>(transformed->front()), (MoveTo{first.x + 3, -first.y + 4 + 1}));
    EXPECT_FALSE(geometry_path(font, stavel_layout::scene::Glyph{{0, 0}, 1.0, glyph_name("noSuchGlyph")}, 0.0));

    // Text glyphs come from the text face, scaled from font units with y turned downwards.
    const auto& face = font.faces().text();
    const auto glyph = face.glyph_for(U'H');
    ASSERT_TRUE(glyph);
    const auto run = geometry_path(
        font,
        stavel_layout::scene::TextRun{2.0, stavel_layout::shape::share<stavel_layout::scene::PositionedTextGlyph>(
                                               {{{10, 20}, 1.0, static_cast<std::uint16_t>(*glyph)}})},
        0.0);
    ASSERT_TRUE(run);
    const auto shape = face.glyph_shape(*glyph);
    const auto& font_first = std::get<stavel_layout::metrics::MoveTo>(shape->outline.commands.front()).to;
    // The run's size divided by the face's units per em. In a face of 1000 units, for example, k
    // is 0.002, and a point 500 units above the baseline lands 1 above it, at y 20 - 1 = 19.
    const double k = 2.0 / face.units_per_em();
    EXPECT_EQ(std::get<MoveTo>(run->front()), (MoveTo{10 + k * font_first.x, 20 - k * font_first.y}));

    // A bold run takes its glyphs from the bold face; an italic one leans each point by its height.
    const auto& bold_face = font.faces().text(stavel_layout::metrics::TextFace::Bold);
    const auto bold_glyph = bold_face.glyph_for(U'H');
    ASSERT_TRUE(bold_glyph);
    const auto leaning = geometry_path(
        font,
        stavel_layout::scene::TextRun{2.0,
                                      stavel_layout::shape::share<stavel_layout::scene::PositionedTextGlyph>(
                                          {{{10, 20}, 1.0, static_cast<std::uint16_t>(*bold_glyph)}}),
                                      {stavel_layout::metrics::TextFace::Bold, 0.25}},
        0.0);
    ASSERT_TRUE(leaning);
    const auto bold_shape = bold_face.glyph_shape(*bold_glyph);
    const auto& bold_first = std::get<stavel_layout::metrics::MoveTo>(bold_shape->outline.commands.front()).to;
    const double kb = 2.0 / bold_face.units_per_em();
    // The lean is worked out in font units before scaling: with a slant of 0.25, a point 400 units
    // high moves 100 units to the right, and a point on the baseline stays where it is.
    EXPECT_EQ(std::get<MoveTo>(leaning->front()),
              (MoveTo{10 + kb * (bold_first.x + 0.25 * bold_first.y), 20 - kb * bold_first.y}));
}

TEST(GeometryPath, IntersectionUsesEveryPointAndIgnoresNan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(path_intersects(std::vector<PathCommand>{}, 0, 0, 10, 10));
    // Close carries no point, so a path made of nothing else touches no box, just like an empty
    // path.
    EXPECT_FALSE(path_intersects(std::vector<PathCommand>{Close{}}, 0, 0, 10, 10));
    // The box includes its edges: a point at x 0 counts, and one at -0.001 does not.
    EXPECT_TRUE(path_intersects(std::vector<PathCommand>{MoveTo{-2, 5}, LineTo{0, 5}}, 0, 0, 10, 10));
    EXPECT_FALSE(path_intersects(std::vector<PathCommand>{MoveTo{-2, 5}, LineTo{-0.001, 5}}, 0, 0, 10, 10));
    // A control point may reach into the box on its own.
    EXPECT_TRUE(path_intersects(std::vector<PathCommand>{MoveTo{-5, 5}, QuadTo{1, 5, -5, 6}}, 0, 0, 10, 10));
    // The first point's x is no number and must not spoil the comparison; the second point, (3,
    // 5), is inside and decides.
    EXPECT_TRUE(path_intersects(std::vector<PathCommand>{MoveTo{nan, 5}, LineTo{3, 5}}, 0, 0, 10, 10));
}

}  // namespace
}  // namespace stavel_paint::exports
