/*
 * Tests the two highlighters, which turn source text into coloured byte ranges. The ABC tests go
 * from the building blocks, flattening overlapping spans and then cutting in underlines, up to the
 * full layout of a tune. The XML tests step the lexer one byte at a time, feeding each returned
 * state into the next call, and check that work can stop and resume at any byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "quova/source_text/abc_highlight.h"
#include "quova/source_text/xml_highlight.h"

namespace quova_source_text {
namespace {

using namespace abc_highlight;
using xml_highlight::ByteClass;

const HighlightColours kColours;

TEST(AbcHighlight, TilingLetsPriorityAndThenTheLaterSpanWin) {
    // A span is start, end, colour and priority. Bytes 2 to 3 go to 0xB by priority; from 3 on 0xC
    // has the same priority but comes later in the list, so it wins up to 5. Then 0xA shows again
    // until 6, and the default 0xD fills the rest.
    std::vector<ColourSpan> spans = {{0, 6, 0xA, 0}, {2, 4, 0xB, 1}, {3, 5, 0xC, 1}};
    EXPECT_EQ(tile(8, spans, 0xD),
              (std::vector<ColourRun>{{0, 2, 0xA}, {2, 3, 0xB}, {3, 5, 0xC}, {5, 6, 0xA}, {6, 8, 0xD}}));
    EXPECT_TRUE(tile(0, spans, 0xD).empty());
    EXPECT_EQ(tile(3, {}, 0xD), (std::vector<ColourRun>{{0, 3, 0xD}}));
}

TEST(AbcHighlight, UnderlinesTakeTheMostSevereColour) {
    std::vector<ColourRun> tiles = {{0, 4, 0x1}, {4, 8, 0x2}};
    // An error (priority 2) and a warning (priority 1) over the same bytes.
    std::vector<ColourSpan> lines = {{2, 6, 0xE, 2}, {2, 6, 0xF, 1}};
    // Underlines cut the tiles at their own edges but leave the text colour alone. The tile border
    // at 4 also splits the underline 2 to 6, which gives two underlined pieces with different text
    // colours.
    auto segments = apply_underlines(tiles, lines);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0], (HighlightSegment{SegmentKind::Plain, 0, 0, 2, 0x1}));
    EXPECT_EQ(segments[1], (HighlightSegment{SegmentKind::Underlined, 0xE, 2, 4, 0x1}));
    EXPECT_EQ(segments[2], (HighlightSegment{SegmentKind::Underlined, 0xE, 4, 6, 0x2}));
    EXPECT_EQ(segments[3], (HighlightSegment{SegmentKind::Plain, 0, 6, 8, 0x2}));
}

TEST(AbcHighlight, ColoursATuneAndCoversTheWholeText) {
    std::string text = "X:1\nK:C\n\"Am\"c2 z|]\n";
    auto segments = abc_layout_segments(text, kColours);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().start, 0u);
    EXPECT_EQ(segments.back().end, text.size());
    // Together with the checks on the first start and the last end, touching neighbours prove that
    // the segments have neither gaps nor overlaps.
    for (std::size_t i = 1; i < segments.size(); ++i)
        EXPECT_EQ(segments[i].start, segments[i - 1].end);
    // Gives 0 for a byte that no segment covers.
    auto colour_at = [&](std::size_t byte) {
        for (const auto& s : segments)
            if (s.start <= byte && byte < s.end)
                return s.colour;
        return 0u;
    };
    EXPECT_EQ(colour_at(0), kColours.accent_violet);                 // field label
    EXPECT_EQ(colour_at(text.find("Am")), kColours.accent_pink);     // chord symbol
    EXPECT_EQ(colour_at(text.find("2 z")), kColours.accent_blue);    // length
    EXPECT_EQ(colour_at(text.find("z|")), kColours.secondary_text);  // rest
    EXPECT_TRUE(abc_layout_segments("", kColours).empty());
}

TEST(AbcHighlight, DiagnosticsAreUnderlined) {
    auto segments = abc_layout_segments("X:1\nK:C\nabc (0abc|\n", kColours);
    bool underlined = false;
    for (const auto& s : segments)
        underlined |= s.kind == SegmentKind::Underlined;
    EXPECT_TRUE(underlined);
}

// Lexes the bytes from "from" up to "to" and collects their classes. The lexer gets the whole text
// even for a part of it, so positions stay absolute and only the state has to be carried over.
std::vector<ByteClass> classes(std::string_view text, xml_highlight::LexerState state = {}, std::size_t from = 0,
                               std::size_t to = std::string_view::npos) {
    std::vector<ByteClass> out;
    for (std::size_t i = from; i < std::min(to, text.size()); ++i) {
        auto lexed = xml_highlight::lex_byte(text, i, state);
        out.push_back(lexed.byte_class);
        state = lexed.next;
    }
    return out;
}

TEST(XmlHighlight, StartTagWithAQuotedAttribute) {
    auto segments = xml_highlight::xml_layout_segments("<a b='c'>", kColours);
    std::vector<std::pair<std::size_t, std::uint32_t>> got;
    for (const auto& s : segments)
        got.emplace_back(s.end - s.start, s.colour);
    // Neighbouring bytes of one colour share a segment: the quotes and the c between them form a
    // single run of 3, and the lengths add up to the 9 bytes of the tag.
    EXPECT_EQ(got, (std::vector<std::pair<std::size_t, std::uint32_t>>{{1, kColours.muted_text},
                                                                       {1, kColours.accent_violet},
                                                                       {1, kColours.primary_text},
                                                                       {1, kColours.accent_blue},
                                                                       {1, kColours.muted_text},
                                                                       {3, kColours.ok},
                                                                       {1, kColours.muted_text}}));
}

TEST(XmlHighlight, CommentsCDataAndResuming) {
    // The two dashes that open this comment also close it, so the bracket at 4 is its last byte
    // and x is already text.
    auto c = classes("<!-->x");
    EXPECT_EQ(c[4], ByteClass::Comment);
    EXPECT_EQ(c[5], ByteClass::Text);
    auto d = classes("<![CDATA[a]]>b");
    for (std::size_t i = 0; i < 13; ++i)
        EXPECT_EQ(d[i], ByteClass::Declaration) << i;
    EXPECT_EQ(d[13], ByteClass::Text);

    std::string text = "<?xml version=\"1.0\"?><score a=\"x\"><!-- n --><![CDATA[q]]>text</score>";
    // Each cut, including those at both ends and in the middle of a marker such as the comment
    // opening, must yield a state from which the second half gets the same classes as in one pass.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        auto state = xml_highlight::xml_layout_segments_from_state(text, 0, cut, {}, kColours).second;
        std::vector<ByteClass> whole = classes(text);
        std::vector<ByteClass> halves = classes(text, {}, 0, cut);
        auto rest = classes(text, state, cut);
        halves.insert(halves.end(), rest.begin(), rest.end());
        ASSERT_EQ(halves, whole) << cut;
    }
}

}  // namespace
}  // namespace quova_source_text
