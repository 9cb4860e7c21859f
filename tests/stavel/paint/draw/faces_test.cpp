/*
 * Checks that a set of faces loads only when the music, text and bold fonts are all usable, and
 * that the bold face is separate from the regular one. The fonts are the embedded assets, copied
 * into vectors so that one can be altered in memory to make a font that must be refused.
 */
#include "stavel/paint/draw/faces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "assets/academico_bold_otf.h"
#include "assets/academico_otf.h"
#include "assets/leland_otf.h"

namespace stavel_paint::draw {
namespace {

std::vector<std::uint8_t> bytes_of(std::span<const unsigned char> asset) {
    return {asset.begin(), asset.end()};
}

/// The font with its OS/2 table marked as version 1, which has no capital height.
std::vector<std::uint8_t> with_os2_version_1(std::vector<std::uint8_t> font) {
    // OpenType stores its numbers with the high byte first, so they are put together byte by byte
    // whatever the machine's own order.
    auto be16 = [&](std::size_t at) { return static_cast<unsigned>(font[at] << 8 | font[at + 1]); };
    auto be32 = [&](std::size_t at) { return (be16(at) << 16) | be16(at + 2); };
    const unsigned tables = be16(4);
    for (unsigned t = 0; t < tables; ++t) {
        // The table records follow the 12-byte header, 16 bytes each, with the table's offset at
        // byte 8 of the record.
        const std::size_t record = 12 + 16 * t;
        if (std::memcmp(&font[record], "OS/2", 4) == 0) {
            const std::size_t offset = be32(record + 8);
            // The version is the first 16-bit field of the table, so these two bytes set it to 1.
            font[offset] = 0;
            font[offset + 1] = 1;
        }
    }
    return font;
}

TEST(Faces, LoadNeedsATextFontWithACapitalHeight) {
    const auto music = bytes_of(quova_assets::leland_otf());
    const auto text = bytes_of(quova_assets::academico_otf());
    const auto bold = bytes_of(quova_assets::academico_bold_otf());
    const auto faces = Faces::load(music, text, bold);
    ASSERT_TRUE(faces);
    EXPECT_GT(faces->text_cap_height(), 0);
    // Each refusal spoils a single argument and leaves the other two as in the successful load, so
    // the spoiled one must be the cause.
    EXPECT_FALSE(Faces::load(music, with_os2_version_1(text), bold));
    EXPECT_FALSE(Faces::load(music, {}, bold));
    EXPECT_FALSE(Faces::load({}, text, bold));
    EXPECT_FALSE(Faces::load(music, text, {}));
    // The bold cut is a face of its own, with outlines of its own.
    const auto& bold_face = faces->text(stavel_layout::metrics::TextFace::Bold);
    const auto bold_glyph = bold_face.glyph_for(U'l');
    const auto regular_glyph = faces->text().glyph_for(U'l');
    ASSERT_TRUE(bold_glyph && regular_glyph);
    EXPECT_NE(&bold_face, &faces->text());
    // Separate objects could still hold the same font, so the outlines of the same letter are
    // compared too.
    EXPECT_NE(bold_face.glyph_shape(*bold_glyph)->outline.commands,
              faces->text().glyph_shape(*regular_glyph)->outline.commands);
}

}  // namespace
}  // namespace stavel_paint::draw
