/*
 * Checks the three writers that turn a display list into SVG text, PDF bytes or pixels, and then
 * the painter's exports of whole layouts. The writer tests mostly build their lists by hand with
 * primitive, square and list_of, so the exact output can be worked out from a few numbers. The PDF
 * tests lean on the order in which objects are numbered: catalog, page tree, font, resources,
 * opacity states, pages, contents. The whole-page tests go through LayoutFixture and compare
 * exports with each other, across different job orders, and with what outside programs make of the
 * PDF.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <png.h>

#include "assets/academico_otf.h"
#include "base/job_threads.h"
#include "stavel/paint/export/pdf.h"
#include "stavel/paint/export/raster.h"
#include "stavel/paint/export/svg.h"
#include "stavel/paint/support/layout_fixture.h"

namespace stavel_paint::exports {
namespace {

using namespace stavel_paint::testing;

PathPrimitive primitive(std::vector<PathCommand> commands, Rgba colour) {
    return {stavel_layout::shape::share(std::move(commands)), colour};
}

// The view box starts at the origin. At the default 10 by 10 and the scales in options(), a list
// is 40 by 40 points or 100 by 100 pixels.
PathDisplayList list_of(std::vector<PathPrimitive> primitives, double width = 10, double height = 10) {
    return {stavel_layout::shape::share(std::move(primitives)), {0, 0, width, height}};
}

// The points run along the smaller y first and y points down, so in a PDF, where y points up, the
// same square begins at its highest edge.
std::vector<PathCommand> square(double x0, double y0, double x1, double y1) {
    return {MoveTo{x0, y0}, LineTo{x1, y0}, LineTo{x1, y1}, LineTo{x0, y1}, Close{}};
}

PageExportOptions options() {
    PageExportOptions o;
    o.points_per_staff_space = 4.0;
    o.pixels_per_staff_space = 10.0;
    return o;
}

// Built from the whole range, so zero bytes inside a font or a PNG are kept and positions in the
// string are byte offsets in the file.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// ---- SVG ----

TEST(SvgWriter, NumbersAreShortestPlainDecimals) {
    struct Case {
        double value;
        const char* text;
    };
    // Very small and very large values are written out without an exponent, and minus zero loses
    // its sign. The last product is not exactly 636.3 in binary; the text has as many digits as
    // are needed to read back the same double.
    for (const Case& c : {Case{1.5, "1.5"}, Case{2.0, "2"}, Case{0.1, "0.1"}, Case{1e-7, "0.0000001"},
                          Case{1e21, "1000000000000000000000"}, Case{-0.0, "0"}, Case{-2.25, "-2.25"},
                          Case{141.4 * 4.5, "636.3000000000001"}}) {
        EXPECT_EQ(number(c.value), c.text) << c.value;
    }
}

TEST(SvgWriter, OpacitiesHaveAtMostSixDecimals) {
    struct Case {
        std::uint8_t alpha;
        const char* text;
    };
    // The value is alpha / 255, rounded to six decimals and stripped of trailing zeros: 128 / 255
    // = 0.50196078 becomes 0.501961, and 64 / 255 = 0.25098039 becomes 0.250980 and then 0.25098.
    for (const Case& c : {Case{0, "0"}, Case{255, "1"}, Case{128, "0.501961"}, Case{51, "0.2"}, Case{1, "0.003922"},
                          Case{64, "0.25098"}}) {
        EXPECT_EQ(opacity(c.alpha), c.text) << int(c.alpha);
    }
}

TEST(SvgWriter, WritesOnePathElementAPrimitive) {
    PageExportOptions o = options();
    o.points_per_staff_space = 4.5;
    const auto list =
        list_of({primitive({MoveTo{0, 0}, LineTo{1, 0}, LineTo{0, 1}, Close{}}, Rgba{10, 0, 255, 255}),
                 primitive({MoveTo{0, -0.0}, QuadTo{1, 2, 3, 4}, CubicTo{1, 2, 3, 4, 5, 6}, Close{}}, Rgba{0, 0, 0, 0}),
                 primitive({MoveTo{1, 1}, LineTo{2, 2}}, Rgba{255, 255, 255, 128})},
                100, 140);
    // Only the size attributes are scaled, 100 * 4.5 = 450 and 140 * 4.5 = 630; the path data
    // stays in staff spaces and the viewBox relates the two. Full opacity is left unsaid, a fully
    // transparent path is still written, and a path without Close gets no Z.
    EXPECT_EQ(display_list_to_svg(list, o),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"450pt\" height=\"630pt\" viewBox=\"0 0 100 140\">\n"
              "  <path d=\"M0 0 L1 0 L0 1 Z\" fill=\"#0a00ff\"/>\n"
              "  <path d=\"M0 0 Q1 2 3 4 C1 2 3 4 5 6 Z\" fill=\"#000000\" fill-opacity=\"0\"/>\n"
              "  <path d=\"M1 1 L2 2\" fill=\"#ffffff\" fill-opacity=\"0.501961\"/>\n"
              "</svg>\n");
    o.xml_declaration = false;
    // A list without primitives still gives a complete svg element, with nothing between its tags.
    EXPECT_EQ(display_list_to_svg(list_of({}, 100, 141.4), o),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"450pt\" height=\"636.3000000000001pt\" "
              "viewBox=\"0 0 100 141.4\">\n</svg>\n");
}

TEST(SvgWriter, PageWithoutPhysicalSizeIsRefused) {
    LayoutFixture fixture;
    auto& layout = fixture.finish();
    // The width has to be below one half for this case: 0.4 times the smallest double rounds to
    // zero, whereas the fixture's usual width of 30 would give a tiny but positive size.
    layout.page_width = 0.4;
    PageExportOptions o = options();
    // Positive, but the page comes out 0 points wide.
    o.points_per_staff_space = std::numeric_limits<double>::denorm_min();
    const auto svg = shared_painter().export_page_svg(layout, 0, o);
    ASSERT_FALSE(svg);
    EXPECT_EQ(svg.error().message(), "invalid export options: physical SVG dimensions must be positive and finite");
}

// ---- PDF ----

TEST(PdfWriter, EmptyPageHasEightObjectsAndAClassicCrossReference) {
    // The eight objects are catalog 1, page tree 2, font file 3, font descriptor 4, font 5,
    // resources 6, page 7 and its content 8. With no opacity states to write, the page follows
    // directly on the resources. The side of the MediaBox is 100 * 4 = 400 points.
    const auto pdf = text_of(display_lists_to_pdf(std::vector{list_of({}, 100, 100)}, options()));
    EXPECT_TRUE(pdf.starts_with("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));
    EXPECT_NE(pdf.find("2 0 obj\n<< /Type /Pages /Count 1 /Kids [7 0 R] >>\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("6 0 obj\n<< /Font << /F1 5 0 R >> /ExtGState << >> >>\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("7 0 obj\n<< /Type /Page /Parent 2 0 R /Resources 6 0 R /MediaBox [0 0 400 400] /Contents 8 "
                       "0 R >>\nendobj\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("8 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("xref\n0 9\n0000000000 65535 f \n"), std::string::npos);
    EXPECT_NE(pdf.find("trailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n"), std::string::npos);
    EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
    // Every offset in the table names the start of its object.
    const std::size_t xref = pdf.find("xref\n");
    for (int n = 1; n <= 8; ++n) {
        // "xref\n" and "0 9\n" take 5 + 4 = 9 bytes, and entry 0 takes the next 20. Every entry is
        // 20 bytes long and begins with a ten-digit offset, so object 1 is read at xref + 29 and
        // object 2 at xref + 49.
        const std::string entry = pdf.substr(xref + 9 + 20 + static_cast<std::size_t>(n - 1) * 20, 10);
        // The 6 is the length of " 0 obj", so the text compared is exactly the object's opening
        // words.
        EXPECT_EQ(pdf.substr(std::stoul(entry), std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
    }
    EXPECT_EQ(pdf.substr(pdf.find("startxref\n") + 10, std::to_string(xref).size()), std::to_string(xref));
}

TEST(PdfWriter, EmbedsTheTextFontWithItsRealLength) {
    const auto pdf = text_of(display_lists_to_pdf(std::vector{list_of({})}, options()));
    // The font file's own length, not a length fixed in advance.
    const std::size_t length = quova_assets::academico_otf().size();
    // This number belongs to the font file in use and has to change with it; the check below takes
    // the length from the file itself.
    EXPECT_EQ(length, 69892u);
    // OTTO opens an OpenType font with CFF outlines. Finding it right after the stream keyword
    // shows that the font is embedded as it is, without compression.
    EXPECT_NE(pdf.find("3 0 obj\n<< /Length " + std::to_string(length) + " /Subtype /OpenType >>\nstream\nOTTO"),
              std::string::npos);
    EXPECT_NE(pdf.find("<< /Type /Font /Subtype /Type1 /BaseFont /Academico /Encoding /WinAnsiEncoding "
                       "/FontDescriptor 4 0 R >>"),
              std::string::npos);
}

TEST(PdfWriter, OpacitiesBecomeSharedGraphicsStatesInByteOrder) {
    const auto first = list_of(
        {primitive(square(0, 0, 1, 1), Rgba{0, 0, 0, 128}), primitive(square(0, 0, 1, 1), Rgba{255, 255, 255, 255})},
        100, 100);
    const auto second = list_of({primitive(square(0, 0, 1, 1), Rgba{0, 0, 0, 64})}, 100, 100);
    const auto pdf = text_of(display_lists_to_pdf(std::vector{first, second}, options()));
    // States are collected over the whole document and sorted by alpha: 64 comes first although it
    // is used on the second page. The opaque square adds no state.
    EXPECT_NE(pdf.find("<< /Font << /F1 5 0 R >> /ExtGState << /GS64 7 0 R /GS128 8 0 R >> >>"), std::string::npos);
    EXPECT_NE(pdf.find("7 0 obj\n<< /Type /ExtGState /ca 0.25098 /CA 0.25098 >>"), std::string::npos);
    EXPECT_NE(pdf.find("8 0 obj\n<< /Type /ExtGState /ca 0.501961 /CA 0.501961 >>"), std::string::npos);
    // All page objects come before all contents, so two pages take 9 and 10 and their contents 11
    // and 12. Adding or dropping a state moves all four numbers.
    EXPECT_NE(pdf.find("/Kids [9 0 R 10 0 R]"), std::string::npos);
    EXPECT_NE(pdf.find("/Contents 11 0 R"), std::string::npos);
    EXPECT_NE(pdf.find("/Contents 12 0 R"), std::string::npos);
    // PDF measures y from the bottom, so y 0 becomes 400 and y 1 becomes 400 - 4 = 396. The q and
    // Q around a primitive confine its opacity: the white square that follows names no state and
    // must not inherit GS128.
    EXPECT_NE(pdf.find("q\n/GS128 gs\n0 0 0 rg\n0 400 m\n4 400 l\n4 396 l\n0 396 l\nh\nf\nQ\nq\n1 1 1 rg\n"),
              std::string::npos);
    // Twelve objects and the free entry 0 make 13.
    EXPECT_NE(pdf.find("trailer\n<< /Size 13 /Root 1 0 R >>"), std::string::npos);
}

TEST(PdfWriter, APageAfterALongerOneHoldsOnlyItsOwnContent) {
    const Rgba black{0, 0, 0, 255};
    // The longer page comes first on purpose: if its text were still around when the second page
    // is written, the length and the end of the second stream would both be wrong.
    const auto longer = list_of({primitive(square(0, 0, 1, 1), black), primitive(square(2, 2, 3, 3), black)}, 10, 10);
    const auto shorter = list_of({primitive(square(0, 0, 1, 1), black)}, 10, 10);
    const auto pdf = text_of(display_lists_to_pdf(std::vector{longer, shorter}, options()));
    const std::string content = "q\n0 0 0 rg\n0 40 m\n4 40 l\n4 36 l\n0 36 l\nh\nf\nQ\n";
    // Without opacity states the pages are objects 7 and 8 and the contents 9 and 10, so 10 is the
    // second page's stream.
    EXPECT_NE(pdf.find("10 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                       "\nendstream\nendobj\n"),
              std::string::npos);
}

TEST(PdfWriter, QuadraticsBecomeCubicsFromTheCurrentPoint) {
    // The first QuadTo has no current point to start from and leaves nothing in the output: the
    // expected text goes straight from the colour to the first move.
    const auto list = list_of(
        {primitive({QuadTo{1, 1, 2, 2}, MoveTo{0, 0}, QuadTo{3, 0, 3, 3}, Close{}}, Rgba{0, 0, 0, 255})}, 10, 10);
    const auto pdf = text_of(display_lists_to_pdf(std::vector{list}, options()));
    std::string expected = "0 0 0 rg\n0 40 m\n";
    // A quadratic becomes a cubic by going two thirds of the way from either end to its control
    // point. From (0, 0) with control (3, 0) that gives (2, 0); from (3, 3) it gives (3, 1). The
    // last two arguments are the page height and the scale.
    write_pdf_cubic(expected, {2, 0}, {3, 1}, {3, 3}, 10, 4);
    EXPECT_NE(pdf.find(expected + "h\nf\nQ\n"), std::string::npos);
    // Written out by hand, so the helper is not merely compared with itself: x is 2 * 4 = 8, and y
    // is (10 - 0) * 4 = 40, then (10 - 1) * 4 = 36 and (10 - 3) * 4 = 28.
    EXPECT_NE(expected.find("8 40 12 36 12 28 c\n"), std::string::npos);
}

TEST(PdfWriter, ALayoutWithoutPagesIsRefused) {
    LayoutFixture fixture;
    auto& layout = fixture.finish();
    layout.pages.clear();
    const auto pdf = shared_painter().export_pdf(layout, options());
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.error().message(),
              "invalid export options: PDF export requires a paginated layout with at least one page");
}

// ---- Raster ----

TEST(PageRaster, SizeIsTheViewBoxAtTheEffectiveScaleRoundedAwayFromZero) {
    PageExportOptions o = options();
    o.pixels_per_staff_space = 12.25;
    // Both sides fall exactly on a half: 10 * 12.25 = 122.5 and 2 * 12.25 = 24.5. Rounding halves
    // to even would give 122 and 24 instead of 123 and 25.
    const auto pixmap = rasterize_display_list(list_of({}, 10, 2), o);
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->width(), 123u);
    EXPECT_EQ(pixmap->height(), 25u);

    struct Case {
        double width;
        double scale;
        const char* text;
    };
    // The first width rounds to no pixels at all, 0.01 * 10 = 0.1. The second is 2 to the power
    // 32, one more than a u32 can hold. In the third the scale is finite but 1e300 * 1e10 is not,
    // and that is reported before any rounding to whole pixels.
    for (const Case& c : {Case{0.01, 10, "raster dimensions must fit in nonzero u32 extents"},
                          Case{4294967296.0, 1, "raster dimensions must fit in nonzero u32 extents"},
                          Case{1e300, 1e10, "absolute raster crop edges must be finite"}}) {
        PageExportOptions big = options();
        big.pixels_per_staff_space = c.scale;
        const auto refused = rasterize_display_list(list_of({}, c.width, 1), big);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), std::string("invalid export options: ") + c.text);
    }
    PageExportOptions wide = options();
    wide.pixels_per_staff_space = 1.0;
    // This width fits in a u32 easily and passes the checks above; it is the pixmap that refuses
    // it, with an error of its own that names the size.
    const auto too_wide = rasterize_display_list(list_of({}, 100000, 1), wide);
    ASSERT_FALSE(too_wide);
    EXPECT_EQ(too_wide.error().message(), "could not allocate pixmap 100000x1");
}

TEST(PageRaster, WithoutAntiAliasingEveryPixelIsCoveredOrUntouched) {
    PageExportOptions o = options();
    o.anti_alias = false;
    const auto pixmap = rasterize_display_list(
        list_of({primitive({MoveTo{0.13, 0.17}, LineTo{7.71, 2.33}, LineTo{3.05, 8.89}, Close{}}, Rgba{0, 0, 0, 255})}),
        o);
    ASSERT_TRUE(pixmap);
    std::size_t covered = 0;
    const auto pixels = pixmap->premultiplied_rgba();
    // Starts at 3 and steps by 4 to visit just the alpha bytes.
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        EXPECT_TRUE(pixels[i] == 0 || pixels[i] == 255);
        covered += pixels[i] == 255 ? 1 : 0;
    }
    // An empty raster would pass the loop above. The triangle covers about 2990 pixels, so the
    // bound is met with plenty of room.
    EXPECT_GT(covered, 1000u);
}

TEST(PageRaster, HalfAlphaIsPremultipliedInPixelsAndStraightInPng) {
    const auto half = primitive(square(0, 0, 10, 10), Rgba{200, 100, 0, 128});
    PageExportOptions o = options();
    const auto bare = rasterize_display_list(list_of({half}), o);
    ASSERT_TRUE(bare);
    const auto bare_pixel = pixel(bare->premultiplied_rgba(), bare->width(), 50, 50);
    EXPECT_EQ(bare_pixel[3], 128);
    // Premultiplied, 200 * 128 / 255 is about 100 and 100 * 128 / 255 about 50.
    EXPECT_NEAR(bare_pixel[0], 100, 1);
    EXPECT_NEAR(bare_pixel[1], 50, 1);
    const auto straight = pixel(bare->straight_rgba(), bare->width(), 50, 50);
    // Dividing the alpha out again cannot restore what rounding lost: 100 * 255 / 128 is 199.2,
    // hence the tolerance of 1.
    EXPECT_NEAR(straight[0], 200, 1);
    EXPECT_NEAR(straight[1], 100, 1);
    EXPECT_EQ(straight[3], 128);

    const auto over_white =
        rasterize_display_list(list_of({primitive(square(0, 0, 10, 10), Rgba{255, 255, 255, 255}), half}), o);
    ASSERT_TRUE(over_white);
    const auto blended = pixel(over_white->premultiplied_rgba(), over_white->width(), 50, 50);
    EXPECT_EQ(blended[3], 255);
    // The white behind shows through with weight 127 / 255: red is 100 + 127 = 227, and blue,
    // which the paint lacks, is 127 alone.
    EXPECT_NEAR(blended[0], 227, 1);
    EXPECT_NEAR(blended[2], 127, 1);
}

TEST(PageRaster, PngIsOneRgbaImageWithNoExtraChunks) {
    auto pixmap = draw::Pixmap::create(3, 2);
    ASSERT_TRUE(pixmap);
    const auto png = draw::encode_png(*pixmap);
    ASSERT_TRUE(png);
    const std::string bytes = text_of(*png);
    EXPECT_TRUE(bytes.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    // Width 3 and height 2 as big-endian 32-bit numbers. The length is given because the string
    // starts with zero bytes and would otherwise end at once.
    EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\0\3\0\0\0\2", 8));
    EXPECT_EQ(bytes[24], 8);  // bits per channel
    EXPECT_EQ(bytes[25], 6);  // RGBA
    // The header's 13 data bytes end at 29, its checksum at 33 and the next chunk's length at 37.
    // Finding IDAT there means that no chunk stands between the header and the pixels.
    EXPECT_EQ(bytes.substr(37, 4), "IDAT");
    EXPECT_TRUE(bytes.ends_with(std::string("IEND\xae\x42\x60\x82", 8)));
}

// ---- Whole pages ----

TEST(PageExports, TwoRunsGiveTheSameBytes) {
    LayoutFixture fixture;
    fixture.add(fixture.source(stavel_model::identity::ComponentKind::Notehead),
                stavel_layout::collision::ObjectClass::Notehead, {1, 1, 2, 2},
                stavel_layout::scene::Glyph{{1, 2}, 1.0, glyph_name("noteheadBlack")});
    const auto& layout = fixture.finish();
    PageExportOptions o = options();
    o.background = Rgba{255, 255, 255, 255};
    const auto& painter = shared_painter();
    EXPECT_EQ(*painter.export_page_png(layout, 0, o), *painter.export_page_png(layout, 0, o));
    EXPECT_EQ(*painter.export_page_svg(layout, 0, o), *painter.export_page_svg(layout, 0, o));
    EXPECT_EQ(*painter.export_pdf(layout, o), *painter.export_pdf(layout, o));
    const auto rgba = painter.export_page_rgba(layout, 0, o);
    ASSERT_TRUE(rgba);
    // The fixture's page is 30 by 40 staff spaces, at 10 pixels each, with four bytes a pixel.
    EXPECT_EQ(rgba->width, 300u);
    EXPECT_EQ(rgba->height, 400u);
    EXPECT_EQ(rgba->pixels.size(), 300u * 400u * 4u);
}

TEST(PageExports, OnlyTranslucentPaintThatReachesThePageAddsAGraphicsState) {
    LayoutFixture fixture;
    const auto box = fixture.source(stavel_model::identity::ComponentKind::Notehead);
    fixture.add(box, stavel_layout::collision::ObjectClass::Notehead, {0, 0, 2, 2},
                stavel_layout::shape::Bounds{0, 0, 2, 2}, 0, 0, Rgba{0, 0, 0, 128});
    // Far to the right of the page: painted nowhere, so its opacity is never named.
    fixture.add(fixture.source(stavel_model::identity::ComponentKind::Notehead),
                stavel_layout::collision::ObjectClass::Notehead, {500, 0, 502, 2},
                stavel_layout::shape::Bounds{500, 0, 502, 2}, 0, 0, Rgba{0, 0, 0, 64});
    const auto pdf = shared_painter().export_pdf(fixture.finish(), options());
    ASSERT_TRUE(pdf);
    const std::string text = text_of(*pdf);
    EXPECT_NE(text.find("/ExtGState << /GS128 7 0 R >>"), std::string::npos);
    EXPECT_NE(text.find("/GS128 gs\n"), std::string::npos);
    EXPECT_EQ(text.find("/GS64"), std::string::npos);
    // The page follows directly on the one state, as object 8. A state for the unseen box would
    // have pushed it to 9.
    EXPECT_NE(text.find("/Kids [8 0 R]"), std::string::npos);
}

TEST(PageExports, PdfStopsWithItsSinkAndARefusedLayoutWritesNothing) {
    LayoutFixture fixture;
    auto& layout = fixture.finish();
    int calls = 0;
    // The document goes to the sink piece by piece, and the sink's answer says whether to go on.
    // The first piece is the header alone, so refusing it must end the export after one call.
    const auto stopped = shared_painter().write_pdf(layout, options(), [&](std::span<const std::uint8_t> bytes) {
        ++calls;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
        return false;
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, PaintError::Kind::OutputStopped);
    EXPECT_EQ(calls, 1);

    layout.pages.push_back({40.0, -1.0});  // a second page without height
    calls = 0;
    // The first page is good and just the second is not, yet the sink gets nothing: all pages are
    // checked before the first byte goes out, so a refusal leaves no half-written document.
    const auto refused = shared_painter().write_pdf(layout, options(), [&](std::span<const std::uint8_t>) {
        ++calls;
        return true;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "invalid export options: view-box extents must be positive and finite");
    EXPECT_EQ(calls, 0);
}

TEST(PageExports, PdfContentsMadeOutOfOrderOrOnOtherThreadsGiveTheSameDocument) {
    LayoutFixture fixture;
    fixture.add(fixture.source(stavel_model::identity::ComponentKind::Notehead),
                stavel_layout::collision::ObjectClass::Notehead, {0, 0, 2, 2}, stavel_layout::shape::Bounds{0, 0, 2, 2},
                0, 0);
    auto& layout = fixture.finish();
    // Ten pages: more than are made together, so the painted first page and the empty rest come in two rounds.
    for (int page = 1; page < 10; ++page) {
        // The pages get heights of 31 to 39, all different, so pages written in the wrong order
        // would change the bytes.
        layout.pages.push_back({40.0 * page, 30.0 + page});
    }
    const auto in_order = shared_painter().export_pdf(layout, options());
    ASSERT_TRUE(in_order);
    // Exports the layout with the given runner and joins the pieces. A runner is to call job once
    // for every index below count and to call alongside too; the order, and the thread, are what
    // the two uses below vary.
    auto document = [&](const JobRunner& run) {
        std::vector<std::uint8_t> bytes;
        const auto written = shared_painter().write_pdf(
            layout, options(),
            [&](std::span<const std::uint8_t> piece) {
                bytes.insert(bytes.end(), piece.begin(), piece.end());
                return true;
            },
            run);
        // An EXPECT, because a failing ASSERT returns without a value, which a function that
        // answers bytes cannot do.
        EXPECT_TRUE(written);
        return bytes;
    };
    std::size_t jobs = 0;
    EXPECT_EQ(document([&](std::size_t count, const std::function<void(std::size_t)>& job,
                           const std::function<void()>& alongside) {
                  // The runner may be called more than once for a document, so the counts are
                  // added up; the total must be one job a page.
                  jobs += count;
                  // Counts from the last index down to 0. Testing before the decrement keeps the
                  // unsigned index from wrapping, and a count of 0 runs nothing.
                  for (std::size_t i = count; i-- > 0;) {
                      job(i);
                  }
                  // Here it runs after all the jobs of the round and on the same thread, so
                  // nothing may depend on it running at the same time as they do.
                  alongside();
              }),
              *in_order);
    EXPECT_EQ(jobs, 10u);
    EXPECT_EQ(document([](std::size_t count, const std::function<void(std::size_t)>& job,
                          const std::function<void()>& alongside) {
                  base::run_jobs_on_threads("quova-pdf-pages", count, 4, job, alongside);
              }),
              *in_order);
}

/// The grey pixels of a PNG file, or nothing when it does not decode.
std::optional<std::vector<std::uint8_t>> grey_pixels(const std::filesystem::path& file, std::uint32_t& width) {
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
        return std::nullopt;
    }
    // Has to be set before the size is taken: PNG_IMAGE_SIZE counts the bytes of the chosen
    // format, here one a pixel.
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return std::nullopt;
    }
    // Set only on success; after a failure the caller's width is as it was.
    width = image.width;
    return pixels;
}

/// Runs a program and answers its exit status.
int run(const std::string& command) {
    // The answer is that of std::system, which on POSIX packs the exit code into a wait status: a
    // program that exits with 1 gives 256. Callers should therefore compare it with 0 only.
    return std::system((command + " >/dev/null 2>&1").c_str());
}

TEST(PageExports, PdfPassesTheCheckerAndRendersLikeThePng) {
    if (run("command -v qpdf") != 0 || run("command -v pdftoppm") != 0) {
        GTEST_SKIP() << "qpdf or pdftoppm is not installed";
    }
    LayoutFixture fixture;
    fixture.add(fixture.source(stavel_model::identity::ComponentKind::Notehead),
                stavel_layout::collision::ObjectClass::Notehead, {0, 0, 20, 20},
                stavel_layout::shape::Bounds{0, 0, 20, 20});
    const auto& layout = fixture.finish();
    PageExportOptions o = options();
    o.points_per_staff_space = 7.2;  // 10 pixels per staff space at 100 dots per inch
    // White behind the ink makes our raster opaque, so it can be compared with the page that
    // pdftoppm draws on white paper.
    o.background = Rgba{255, 255, 255, 255};
    const auto pdf = shared_painter().export_pdf(layout, o);
    ASSERT_TRUE(pdf);
    // The process number keeps test runs going on at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("painter-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "page.pdf";
    // The stream is a temporary, closed and flushed at the end of this statement, before qpdf
    // opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf->data()), static_cast<std::streamsize>(pdf->size()));
    EXPECT_EQ(run("qpdf --check " + file.string()), 0);
    ASSERT_EQ(run("pdftoppm -r 100 -gray -png " + file.string() + " " + (dir / "render").string()), 0);
    // The black box covers staff spaces 5 to 25 of the page: pixels 50 to 250.
    std::uint32_t width = 0;
    const auto rendered = grey_pixels(dir / "render-1.png", width);
    ASSERT_TRUE(rendered);
    const auto rgba = shared_painter().export_page_rgba(layout, 0, o);
    ASSERT_TRUE(rgba);
    // Both sizes must match before the loop, which uses positions from our raster as indexes into
    // the other one.
    ASSERT_EQ(width, rgba->width);
    ASSERT_EQ(rendered->size(), std::size_t{rgba->width} * rgba->height);
    // Away from the box's edges, where anti-aliasing may differ, the two rasters agree.
    std::size_t differing = 0;
    for (std::uint32_t y = 0; y < rgba->height; ++y) {
        for (std::uint32_t x = 0; x < rgba->width; ++x) {
            // Bands five pixels wide around 50 and 250, taken across the whole page rather than
            // just along the box, which keeps the test simple and still leaves most pixels
            // compared.
            const bool near_edge =
                (x >= 48 && x <= 52) || (x >= 248 && x <= 252) || (y >= 48 && y <= 52) || (y >= 248 && y <= 252);
            // The page is black and white, so the red channel equals the grey value and one
            // channel is enough.
            const int ours = pixel(rgba->pixels, rgba->width, x, y)[0];
            const int theirs = (*rendered)[std::size_t{y} * width + x];
            if (!near_edge && std::abs(ours - theirs) > 2) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0u);
    // Agreement alone would also hold for two blank pages. Pixel (100, 100) is inside the box and
    // must be opaque black.
    EXPECT_EQ(pixel(rgba->pixels, rgba->width, 100, 100), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace stavel_paint::exports
