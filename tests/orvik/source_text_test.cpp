/*
 * Checks how a source text is cut into lines and how byte offsets turn into line and column
 * numbers, both counted from 1. Offsets are bytes of the text with any byte-order mark included,
 * while columns count characters, so the tests work with multi-byte characters and exact offsets.
 * An offset that has no position gives an empty result. The last two tests cover the recognition
 * of carrier names and the filter which decides whether a name gets a warning.
 */
#include "orvik/syntax/source_text.h"

#include <gtest/gtest.h>

#include "orvik/syntax/options.h"

namespace {

using orvik_core::diagnostic::Span;
using orvik_core::source::LineColumn;
using orvik_core::source::LineEnding;
using orvik_core::source::SourceText;

SourceText source_of(const std::string& text) {
    return SourceText::from_parts(text, std::nullopt);
}

TEST(SourceText, EmptyTextHasOneLineWithoutEnding) {
    const SourceText source = source_of("");
    // Even an empty text has a line to index, so offset 0 is a valid position in it.
    ASSERT_EQ(source.line_starts, std::vector<std::size_t>{0});
    EXPECT_EQ(source.lines[0].content, (Span{0, 0}));
    EXPECT_FALSE(source.lines[0].ending);
    EXPECT_EQ(source.line_column(0), (LineColumn{1, 1}));
}

TEST(SourceText, LineEndingsOfEveryKindSplitLines) {
    const SourceText crlf = source_of("a\r\nb");
    ASSERT_EQ(crlf.lines.size(), 2u);
    EXPECT_EQ(crlf.lines[0].ending, LineEnding::CarriageReturnLineFeed);
    // The full span takes in the terminator: "a" is at 0, the two terminator bytes at 1 and 2, and
    // "b" starts the next line at 3.
    EXPECT_EQ(crlf.lines[0].full, (Span{0, 3}));
    EXPECT_FALSE(crlf.lines[1].ending);
    EXPECT_EQ(crlf.line_column(2), (LineColumn{1, 2})) << "inside the terminator counts as the end of the line";
    EXPECT_EQ(crlf.line_column(3), (LineColumn{2, 1}));

    const SourceText mixed = source_of("a\rb\n");
    ASSERT_EQ(mixed.lines.size(), 3u);
    EXPECT_EQ(mixed.lines[0].ending, LineEnding::CarriageReturn);
    EXPECT_EQ(mixed.lines[1].ending, LineEnding::LineFeed);
    // The closing line feed is byte 3, so a third, empty line starts at 4, the end of the text.
    EXPECT_EQ(mixed.line_starts[2], 4u);
    EXPECT_TRUE(mixed.lines[2].content.empty());
}

TEST(SourceText, ByteOrderMarkOccupiesNoPosition) {
    const SourceText bom = source_of("\xEF\xBB\xBF");
    EXPECT_EQ(bom.bom_length, 3u);
    EXPECT_EQ(bom.line_starts, std::vector<std::size_t>{3});
    EXPECT_FALSE(bom.line_column(0));
    EXPECT_FALSE(bom.line_column(2));
    // Offset 3 is both the start of the first line and the end of the text, and it is still a
    // position.
    EXPECT_EQ(bom.line_column(3), (LineColumn{1, 1}));
    EXPECT_EQ(source_of("\xEF\xBB").bom_length, 0u) << "two bytes are no byte-order mark";
}

TEST(SourceText, ColumnsCountCharactersAndRejectSplitCharacters) {
    const SourceText source = source_of("\xC3\xA9=1");
    EXPECT_FALSE(source.line_column(1));
    EXPECT_FALSE(source.slice(0, 1));
    // The é takes bytes 0 and 1, so offset 2 is column 2 and offset 1 is inside the character.
    EXPECT_EQ(source.line_column(2), (LineColumn{1, 2}));
    EXPECT_EQ(source.slice(0, 2), "\xC3\xA9");
    // The text has four bytes, so 5 is out of range in both spans; this one also runs backwards.
    EXPECT_FALSE(source.line_column_span(5, 3));
    EXPECT_FALSE(source.line_column_span(3, 5)) << "past the end";
}

TEST(SourceText, ColumnsOfLongLinesCountCharactersWhereverTheyFall) {
    // Lines longer than the intervals the columns are counted from, of one-, two-, three- and four-byte characters,
    // behind a byte-order mark and with every kind of line end; every offset is checked against a plain count.
    std::string text = "\xEF\xBB\xBF";
    const std::string characters[] = {"a", "\xC3\xA9", "\xE2\x99\xAF", "\xF0\x9D\x84\x9E"};
    const std::string endings[] = {"\n", "\r\n", "\r"};
    for (int line = 0; line < 9; ++line) {
        // Lines grow from 7 to 327 characters.
        for (int i = 0; i < 40 * line + 7; ++i) {
            // Steps of 7 taken modulo 4 visit all four widths in turn, and adding the line number
            // makes each line start with a different one from its neighbour.
            text += characters[(i * 7 + line) % 4];
        }
        text += endings[line % 3];
    }
    const SourceText source = source_of(text);
    std::size_t line = 1;
    std::size_t column = 1;
    // The offset starts behind the mark and moves by whole characters. The end of the text is
    // checked too, and the break keeps the loop from stepping beyond it.
    for (std::size_t at = 3; at <= text.size();) {
        EXPECT_EQ(source.line_column(at), (LineColumn{line, column})) << at;
        if (at == text.size()) {
            break;
        }
        // A plain char may be signed, and bytes from 0x80 up would then compare as less than 0x80.
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead == '\r' || lead == '\n') {
            // A carriage return with its line feed is one line end, so both bytes are stepped over
            // together.
            at += lead == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
            ++line;
            column = 1;
            continue;
        }
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ++column;
    }
}

TEST(SourceText, IllFormedBytesBecomeReplacementCharacters) {
    // The "b" is a literal of its own because it is a hex digit and would be read into the \xC3
    // escape. It must survive: the lead byte before it lacks its second byte and is replaced
    // alone.
    const SourceText source = source_of(std::string("a\xFF\xC3", 3) + "b");
    EXPECT_EQ(source.text,
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
}

TEST(CarrierNames, RecogniseTheLongAndCompactForms) {
    using orvik_core::options::is_orvik_carrier_name;
    // Case and leading spaces do not matter. The long form needs its hyphen, the short one a space
    // and then some text, so "ov-dp" and a bare "ov" are refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"  Orvik-legend", true}, {"orvik", false}, {"ov dp", true},  {"OV  x ", true}, {"ov", false},
        {"ov   ", false},         {"ovx y", false}, {"ov-dp", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(is_orvik_carrier_name(name), expected) << name;
    }
}

TEST(CarrierNames, WarningFilterExemptsCarriersAndMidiOnlyWhenAccepted) {
    orvik_core::options::DiagnosticOptions on;
    on.accept_orvik_carriers = true;
    const orvik_core::options::DiagnosticOptions off;
    const std::vector<std::pair<std::string, bool>> cases = {
        {"midi", false}, {" MiDi", false}, {"MIDI ", true}, {"midi2", true}, {"orvik-x", false}, {"foo", true},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(on.should_emit_orvik_carrier_warning(name), expected) << name;
        EXPECT_TRUE(off.should_emit_orvik_carrier_warning(name)) << name;
    }
}

}  // namespace
