/*
 * Lays out text through Fonts and checks the rows, glyphs and caret positions that come back.
 * Input is either a plain string with one format or a LayoutJob whose sections cut the text by
 * byte ranges. Glyphs and cursors count characters instead, and a line break takes up an index
 * without having a glyph, so the tests convert between the two where they compare them. Real font
 * files are used, so most widths are checked against bounds and not exact values.
 */
#include <gtest/gtest.h>

#include "gui/text/layout.h"
#include "test_fonts.h"

namespace {

using namespace gui;

class TextLayoutTest : public ::testing::Test {
  protected:
    Fonts fonts{gui_test::test_fonts()};
};

TEST_F(TextLayoutTest, WrapsAtSpacesAndKeepsEveryCharacter) {
    auto l = fonts.layout("one two three four five six", FontId::proportional(14), Color::white(), 80);
    ASSERT_GT(l->rows.size(), 1u);
    std::size_t chars = 0;
    for (const auto& r : l->rows) {
        // Half a pixel is allowed above the wrap width of 80.
        EXPECT_LE(r.rect.width(), 80.5f);
        // Summed over the rows, this must give the text's full character count. A space dropped at
        // a wrap would leave the sum short.
        chars += r.char_count_including_newline();
    }
    EXPECT_EQ(chars, l->num_chars);
    // Rows break after a space, never inside a word.
    EXPECT_EQ(l->rows[0].glyphs.back().chr, U' ');
}

TEST_F(TextLayoutTest, TruncationEndsInAnEllipsisWithinTheWidth) {
    LayoutJob job = LayoutJob::single_section("A rather long label that cannot fit",
                                              TextFormat::simple(FontId::proportional(13), Color::white()));
    job.wrap = TextWrapping::truncate_at(90);
    auto l = fonts.layout_job(job);
    ASSERT_EQ(l->rows.size(), 1u);
    EXPECT_TRUE(l->elided);
    EXPECT_EQ(l->rows[0].glyphs.back().chr, U'\u2026');
    EXPECT_LE(l->rect.width(), 90.5f);
    // A text that fits is left alone.
    job.text = "Short";
    // A section's range has to fit the text it formats. "Short" has 5 bytes, so the end left over
    // from the longer label would lie beyond it.
    job.sections[0].byte_end = 5;
    auto s = fonts.layout_job(job);
    EXPECT_FALSE(s->elided);
    EXPECT_EQ(s->rows[0].glyphs.size(), 5u);
}

TEST_F(TextLayoutTest, CursorPositionsRoundTripAcrossRowsAndLineBreaks) {
    auto l = fonts.layout("ab\ncd ef gh", FontId::monospace(12), Color::white(), 40);
    ASSERT_GE(l->rows.size(), 2u);
    EXPECT_TRUE(l->rows[0].ends_with_newline);
    // The upper bound is included because a caret can stand behind the last character. The text
    // has 11 characters with its line break, which gives 12 positions.
    for (std::size_t i = 0; i <= l->num_chars; ++i) {
        Rect caret = l->pos_from_cursor({i, false});
        // The probe lies just right of the caret's edge and halfway down its row, so it is clear
        // of both the row borders and the next character's middle.
        CCursor back = l->cursor_from_pos({caret.left() + 0.1f, caret.center().y});
        EXPECT_EQ(back.index, i) << "at " << i;
    }
    // Down from the end of "ab" lands in the second row.
    CCursor down = l->cursor_down_one_row({2, false});
    EXPECT_EQ(l->row_column(down).row, 1u);
}

TEST_F(TextLayoutTest, SectionsKeepTheirFormatsAndSameJobsShareOneLayout) {
    LayoutJob job;
    job.append("red ", 0, TextFormat::simple(FontId::proportional(12), Color::rgb(255, 0, 0)));
    job.append("big", 0, TextFormat::simple(FontId::proportional(24), Color::rgb(0, 0, 255)));
    auto a = fonts.layout_job(job);
    auto b = fonts.layout_job(job);
    // Comparing the pointers shows that the second call returned the same layout object and not an
    // equal copy. Both handles are still held, so the address cannot have been reused.
    EXPECT_EQ(a.get(), b.get());
    ASSERT_EQ(a->rows.size(), 1u);
    EXPECT_EQ(a->rows[0].glyphs[0].section_index, 0u);
    // "red " fills glyphs 0 to 3 with its space, so glyph 4 is the "b" of "big".
    EXPECT_EQ(a->rows[0].glyphs[4].section_index, 1u);
    // The row is as tall as its tallest section.
    EXPECT_GT(a->rows[0].rect.height(), fonts.row_height(FontId::proportional(12)) * 1.5f);
}

TEST_F(TextLayoutTest, MissingGlyphsFallBackAlongTheFamily) {
    FontDefinitions defs = gui_test::test_fonts();
    defs.add_font("Noto Music", gui_test::read_file("/usr/share/fonts/truetype/noto/NotoMusic-Regular.ttf"));
    // Appended behind DejaVu Sans, so this font serves the characters that the first one lacks.
    // System fallback is off in these definitions, so no other font can fill the gap.
    defs.push_to_family("proportional", "Noto Music");
    Fonts f(std::move(defs));
    // A flat sign and a double sharp. The second lies above U+FFFF and takes four bytes in UTF-8.
    auto l = f.layout_no_wrap("B\u266D \U0001D12A", FontId::proportional(14), Color::white());
    // Every glyph but the space has ink: none fell back to an empty box.
    for (const auto& g : l->rows[0].glyphs)
        if (g.chr != U' ') {
            EXPECT_GT(g.uv.width(), 0) << std::hex << std::uint32_t(g.chr);
        }
    EXPECT_TRUE(f.has_glyph(FontId::proportional(14), U'\U0001D12A'));
}

}  // namespace

namespace {

TEST_F(TextLayoutTest, LongTextsLaidOutByParagraphKeepIndicesAndSections) {
    // Twelve lines with a colour run across each line break: the paragraph path must give every glyph its own
    // character index and the section its byte lies in.
    gui::LayoutJob job;
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "K:D line " + std::to_string(i) + (i % 3 == 0 ? " with more words to wrap here\n" : "\n");
    std::size_t third = text.size() / 3;
    job.text = text;
    job.sections.push_back(
        {0, 0, third, gui::TextFormat::simple(gui::FontId::monospace(12), gui::Color::rgb(255, 0, 0))});
    job.sections.push_back(
        {0, third, text.size(), gui::TextFormat::simple(gui::FontId::monospace(12), gui::Color::rgb(0, 0, 255))});
    job.wrap.max_width = 120;
    auto l = fonts.layout_job(job);
    // The index the next glyph must carry, counted over all rows.
    std::size_t next = 0, newlines = 0;
    for (const auto& row : l->rows) {
        for (const auto& g : row.glyphs) {
            EXPECT_EQ(g.char_index, next);
            std::size_t byte = gui::byte_index_from_char_index(text, g.char_index);
            // The sections meet without overlap: the byte at the cut already belongs to the second
            // one.
            EXPECT_EQ(g.section_index, byte < third ? 0u : 1u) << "at byte " << byte;
            ++next;
        }
        if (row.ends_with_newline) {
            // The line break has no glyph but uses up an index. Without this step the first glyph
            // of the next line would seem to be one too far.
            ++next;
            ++newlines;
        }
    }
    EXPECT_EQ(newlines, 12u);
    EXPECT_EQ(next, l->num_chars);
    EXPECT_GT(l->rows.size(), 12u);
    // Rows stack without gaps.
    for (std::size_t r = 1; r < l->rows.size(); ++r)
        EXPECT_FLOAT_EQ(l->rows[r].rect.top(), l->rows[r - 1].rect.bottom());
    // Steps of 7 sample 36 caret positions, from 0 to 245.
    for (std::size_t i = 0; i <= l->num_chars; i += 7) {
        gui::Rect caret = l->pos_from_cursor({i, false});
        EXPECT_EQ(l->cursor_from_pos({caret.left() + 0.1f, caret.center().y}).index, i);
    }
}

}  // namespace

namespace {

TEST(Fonts, BytesThatAreNoFontAreSkippedAlongTheFamily) {
    gui::FontDefinitions defs = gui_test::test_fonts();
    defs.add_font("broken", std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    // Put at the front, the unusable entry is the first that a lookup in this family meets, so the
    // text gets its glyphs only if the entry is passed over.
    defs.families["proportional"].insert(defs.families["proportional"].begin(), "broken");
    defs.push_to_family("quova-ui", "broken");
    gui::Fonts fonts(std::move(defs));
    auto l = fonts.layout_no_wrap("Adagio", gui::FontId::proportional(13), gui::Color::white());
    ASSERT_EQ(l->rows.size(), 1u);
    EXPECT_GT(l->size().x, 20);
    // A family of nothing usable falls back to the proportional family.
    auto u = fonts.layout_no_wrap("Adagio", gui::FontId{13, gui::FontFamily::named("quova-ui")}, gui::Color::white());
    // Equal widths for the same text and size indicate that both calls used the same font.
    EXPECT_FLOAT_EQ(u->size().x, l->size().x);
}

}  // namespace
