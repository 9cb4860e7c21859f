/*
 * Checks the TIFF writer without touching the disk: pages come from small callbacks and the output
 * goes to a byte vector. `opaque_rgb` turns one premultiplied RGBA page into RGB on white, and
 * `write_tiff_pages` asks the callback for pages by index from 0, while error texts count them
 * from 1.
 */
#include "quova/app/export/tiff_writer.h"

#include <gtest/gtest.h>

namespace quova_app_export {
namespace {

stavel_paint::RgbaImage one_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {{r, g, b, a}, 1, 1};
}

TEST(TiffWriter, PremultipliedPixelsAreFlattenedOntoWhite) {
    struct Case {
        stavel_paint::RgbaImage in;
        std::vector<std::uint8_t> out;
    };
    // Each channel becomes its value plus 255 minus alpha. With alpha 200 that adds 55, so 200,
    // 10, 90 turn into 255, 65, 145. Premultiplied values do not exceed alpha, so the sum stays
    // within 255.
    const Case cases[] = {
        {one_pixel(0, 0, 0, 0), {255, 255, 255}},
        {one_pixel(0, 0, 0, 255), {0, 0, 0}},
        {one_pixel(0, 0, 0, 128), {127, 127, 127}},
        {one_pixel(200, 10, 90, 200), {255, 65, 145}},
    };
    for (const auto& c : cases) {
        const auto rgb = opaque_rgb(0, c.in);
        ASSERT_TRUE(rgb);
        EXPECT_EQ(rgb->pixels, c.out);
    }
}

TEST(TiffWriter, RefusedInputsSayWhichPage) {
    std::vector<std::uint8_t> sink;
    const TiffPageRenderer short_page = [](std::size_t) -> base::Result<stavel_paint::RgbaImage, std::string> {
        // A 1x1 page needs 4 RGBA bytes and this one has 3.
        return stavel_paint::RgbaImage{{0, 0, 0}, 1, 1};
    };
    EXPECT_EQ(write_tiff_pages(&sink, 0, 288, 5, short_page).error().message(),
              "TIFF export requires at least one page");
    EXPECT_EQ(write_tiff_pages(&sink, 1, 0, 5, short_page).error().message(), "invalid TIFF resolution 0/5 DPI");
    EXPECT_EQ(write_tiff_pages(&sink, 1, 288, 5, short_page).error().message(),
              "TIFF page 1 has 3 RGBA bytes; expected 4");
    EXPECT_EQ(opaque_rgb(2, {{}, 0, 7}).error().message(), "TIFF page 3 has invalid dimensions 0x7");
}

TEST(TiffWriter, CancellingBetweenPagesNamesTheNextPage) {
    std::vector<std::uint8_t> sink;
    const TiffPageRenderer cancelled_after_one =
        [](std::size_t page) -> base::Result<stavel_paint::RgbaImage, std::string> {
        // Index 0 succeeds and index 1 fails, which the message reports as page 2 with the
        // callback's text after it.
        if (page > 0) {
            return base::fail(std::string("export cancelled"));
        }
        return one_pixel(0, 0, 0, 255);
    };
    EXPECT_EQ(write_tiff_pages(&sink, 3, 576, 5, cancelled_after_one).error().message(),
              "could not render TIFF page 2: export cancelled");
}

TEST(TiffWriter, WritesIntoMemory) {
    std::vector<std::uint8_t> sink;
    const TiffPageRenderer white = [](std::size_t) -> base::Result<stavel_paint::RgbaImage, std::string> {
        return stavel_paint::RgbaImage{std::vector<std::uint8_t>(4 * 6, 255), 3, 2};
    };
    ASSERT_TRUE(write_tiff_pages(&sink, 2, 288, 5, white));
    // A TIFF header takes 8 bytes, and this check keeps the reads below in range.
    ASSERT_GE(sink.size(), 8U);
    EXPECT_EQ(sink[0], 'I');
    // After the "II" mark for little-endian order, the number 42 has its low byte first, at index
    // 2.
    EXPECT_EQ(sink[2], 42);
}

}  // namespace
}  // namespace quova_app_export
