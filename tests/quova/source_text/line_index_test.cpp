/*
 * Tests the indexes that split ABC and XML text into lines. For ABC the interest lies in the
 * context of a line, an id that leads to the header text its colouring depends on; for XML it lies
 * in line starts, character counts and the checkpoints that pair a byte with a column. Both builds
 * also have to give up when their cancel flag is raised.
 */
#include <gtest/gtest.h>

#include <string>

#include "quova/source_text/abc_line_index.h"
#include "quova/source_text/xml_line_index.h"

namespace quova_source_text {
namespace {

std::uint64_t context_of(const AbcIndexBuild& b, std::uint64_t line) {
    return b.rope.line(line).context;
}
// Works only for a context that holds a header; std::get throws for the other kinds. The reference
// points to the string held by the build's context and must not outlive it.
const std::string& header_of(const AbcIndexBuild& b, std::uint64_t context) {
    return *std::get<HeaderContext>(b.contexts.at(context)).header;
}

TEST(AbcLineIndex, EmptySourceIsOnePlainLine) {
    auto b = build_abc_index("", 3, nullptr);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->rope.line_count(), 1u);
    EXPECT_EQ(context_of(*b, 0), kPlainContext);
    EXPECT_EQ(b->max_line_chars, 0u);
    EXPECT_EQ(b->revision, 3u);
}

TEST(AbcLineIndex, TuneBodiesAreColouredAfterTheirHeader) {
    std::string tune = "X:1\nT:Air\n  K:G\nabc|\n";
    // The lines are 0 to 3 for the first tune, 4 empty, 5 to 8 for the second, then K:D at 9 and
    // def| at 10.
    std::string text = tune + "\n" + tune + "K:D\ndef|";
    auto b = build_abc_index(text, 1, nullptr);
    ASSERT_TRUE(b);
    EXPECT_EQ(context_of(*b, 0), kStandaloneContext);
    EXPECT_EQ(context_of(*b, 1), kPlainContext);
    EXPECT_EQ(context_of(*b, 2), kPlainContext);
    std::uint64_t body = context_of(*b, 3);
    EXPECT_EQ(header_of(*b, body), tune.substr(0, tune.find("abc")));
    EXPECT_TRUE(b->rope.line(1).defines_header);
    EXPECT_FALSE(b->rope.line(3).defines_header);
    // The second tune's identical header shares the context; the key change in its body takes a new one that
    // runs from its X: line.
    EXPECT_EQ(context_of(*b, 8), body);
    // Four contexts leave room for just two headers beside the plain and the standalone one, so
    // the repeated header was not stored twice.
    EXPECT_EQ(b->contexts.size(), 4u);
    EXPECT_EQ(header_of(*b, context_of(*b, 10)), tune.substr(0, tune.size()) + "K:D\n");
    EXPECT_TRUE(b->rope.line(9).defines_header);
}

TEST(AbcLineIndex, KeyLineBeforeAnyTuneTakesItsHeaderFromTheStart) {
    auto b = build_abc_index("%comment\nK:C\nabc", 1, nullptr);
    ASSERT_TRUE(b);
    EXPECT_EQ(context_of(*b, 0), kStandaloneContext);
    EXPECT_EQ(header_of(*b, context_of(*b, 2)), "%comment\nK:C\n");
}

TEST(AbcLineIndex, HeadersLongerThanTheLimitLeaveTheBodyPlain) {
    for (std::size_t size : {kMaxHeaderBytes, kMaxHeaderBytes + 1}) {
        std::string text = "X:1\n";
        // The 4 bytes of the X: line, the filler and the 5 bytes of the newline and K: line add up
        // to exactly "size", so the two rounds test the limit itself and one byte more.
        std::string filler(size - text.size() - 5, 'a');
        text += filler + "\nK:C\nabc";
        auto b = build_abc_index(text, 1, nullptr);
        ASSERT_TRUE(b);
        bool interned = size == kMaxHeaderBytes;
        EXPECT_EQ(context_of(*b, 3) != kPlainContext, interned) << size;
    }
}

TEST(AbcLineIndex, RaisedFlagStopsTheBuild) {
    // The flag is up before the build starts, so the result must be empty rather than a partial
    // index.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(build_abc_index(std::string(200'000, 'a'), 1, &cancel));
}

TEST(XmlLineIndex, LinesAndCharacters) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> starts;
        std::vector<std::uint64_t> chars;
    };
    // A line ends at \n alone. A \r is left out of the count before \n or at the end of the text,
    // but in the middle, as in a\rb, it counts as a character.
    const Case cases[] = {
        {"", {0}, {0}}, {"a\r\nb", {0, 3}, {1, 1}}, {"a\n", {0, 2}, {1, 0}}, {"a\rb", {0}, {3}}, {"ab\r", {0}, {2}},
    };
    for (const auto& c : cases) {
        auto b = build_xml_index(c.text, 1, nullptr);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->line_starts, c.starts) << c.text;
        EXPECT_EQ(b->line_chars, c.chars) << c.text;
        EXPECT_EQ(b->checkpoints.size(), 1u);
    }
}

TEST(XmlLineIndex, CheckpointsEveryFourKibibytesOnCharacterBoundaries) {
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "\xC3\xA9";
    auto b = build_xml_index(text, 1, nullptr);
    ASSERT_TRUE(b);
    std::vector<std::uint64_t> bytes, columns;
    for (const auto& c : b->checkpoints) {
        bytes.push_back(c.byte);
        columns.push_back(c.column);
    }
    // The text has 20000 bytes, so 16384 is the last multiple of 4096 inside it. Columns are half
    // the bytes because each character takes two.
    EXPECT_EQ(bytes, (std::vector<std::uint64_t>{0, 4096, 8192, 12288, 16384}));
    EXPECT_EQ(columns, (std::vector<std::uint64_t>{0, 2048, 4096, 6144, 8192}));
    EXPECT_EQ(b->max_line_chars, 10000u);

    // A continuation byte at 4096 moves the checkpoint on, and the next one follows 4096 bytes after it.
    std::string shifted = "a" + text;
    auto s = build_xml_index(shifted, 1, nullptr);
    ASSERT_GE(s->checkpoints.size(), 3u);
    EXPECT_EQ(s->checkpoints[1].byte, 4097u);
    EXPECT_EQ(s->checkpoints[2].byte, 8193u);
}

TEST(XmlLineIndex, RaisedFlagStopsTheBuild) {
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(build_xml_index("<a/>", 1, &cancel));
}

}  // namespace
}  // namespace quova_source_text
