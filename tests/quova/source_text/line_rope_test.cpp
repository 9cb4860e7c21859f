/*
 * Tests the rope, a tree of line blocks that answers where a line starts and which byte a column
 * falls on without scanning the text. Small cases pin how a line is measured, then splitting and
 * merging are checked on the nodes themselves, and a random run replaces lines in rope and text
 * side by side and compares the two. Most tests get their rope from the ABC index build, so that
 * build has to work for them too.
 */
#include "quova/source_text/line_rope.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "quova/source_text/abc_line_index.h"

namespace quova_source_text {
namespace {

// Moves the rope out of the temporary build result. The result is used without a check, which
// relies on a build with no cancel flag finishing.
LineRope rope_of(std::string_view text) {
    return std::move(build_abc_index(text, 1, nullptr)->rope);
}

// Every line's start and content agree with a plain scan of the text.
void expect_describes(const LineRope& rope, std::string_view text) {
    // The ASSERT macros leave only this helper, not the calling test. The line count is one more
    // than the newlines because the text after the last newline counts as a line even when it is
    // empty.
    ASSERT_EQ(rope.byte_count(), text.size());
    std::uint64_t newlines = std::count(text.begin(), text.end(), '\n');
    ASSERT_EQ(rope.line_count(), newlines + 1);
    std::size_t start = 0;
    for (std::uint64_t l = 0; l < rope.line_count(); ++l) {
        ASSERT_EQ(rope.line_start(l), start) << "line " << l;
        std::size_t nl = text.find('\n', start);
        // The slice keeps its newline, since measure_line needs the terminator to tell the byte
        // length from the content length.
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        LineMeta expected = measure_line(text.substr(start, end - start));
        const LineMeta& got = rope.line(l);
        EXPECT_EQ(got.byte_len, expected.byte_len) << "line " << l;
        EXPECT_EQ(got.content_len, expected.content_len) << "line " << l;
        EXPECT_EQ(got.char_count, expected.char_count) << "line " << l;
        start = end;
    }
}

TEST(LineRope, LinesAndTheirTerminators) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> byte_and_content;
    };
    // The first number includes the terminator, the second does not: a\r\n is 3 bytes with 1 of
    // content. A \r that ends the text is left out of the content as well, although no newline
    // follows.
    const Case cases[] = {
        {"", {{0, 0}}},
        {"a\n", {{2, 1}, {0, 0}}},
        {"a\r\nb", {{3, 1}, {1, 1}}},
        {"ab\r", {{3, 2}}},
    };
    for (const auto& c : cases) {
        LineRope rope = rope_of(c.text);
        ASSERT_EQ(rope.line_count(), c.byte_and_content.size()) << c.text;
        for (std::size_t i = 0; i < c.byte_and_content.size(); ++i) {
            EXPECT_EQ(rope.line(i).byte_len, c.byte_and_content[i].first) << c.text << " line " << i;
            EXPECT_EQ(rope.line(i).content_len, c.byte_and_content[i].second) << c.text << " line " << i;
        }
    }
}

TEST(LineRope, CheckpointsStartAtFourKibibytesOfContent) {
    // The line is 4096 bytes long with its newline but has only 4095 of content, so it must stay
    // without checkpoints.
    std::string short_line(4095, 'a');
    short_line.push_back('\n');
    EXPECT_TRUE(measure_line(short_line).checkpoints.empty());
    auto meta = measure_line(std::string(4096, 'a'));
    ASSERT_FALSE(meta.checkpoints.empty());
    EXPECT_EQ(meta.checkpoints[0], (Checkpoint{0, 0}));
}

TEST(LineRope, ByteForColumnStepsFromCheckpointsAndStopsAtTheContent) {
    // Two-byte characters, so that columns and bytes differ, on a line long enough for checkpoints.
    std::string line;
    for (int i = 0; i < 5000; ++i)
        line += "\xC3\xA9";
    std::string text = "ab\n";
    text.append(line).append("\r\nz");
    LineRope rope = rope_of(text);
    EXPECT_EQ(rope.byte_for_column(text, 0, 1), 1u);
    EXPECT_EQ(rope.byte_for_column(text, 0, 99), 2u);  // the end of the content, not the next line
    EXPECT_EQ(rope.byte_for_column(text, 1, 0), 3u);
    EXPECT_EQ(rope.byte_for_column(text, 1, 3000), 3u + 6000u);
    EXPECT_EQ(rope.byte_for_column(text, 1, 9999), 3u + 10000u);
    EXPECT_EQ(rope.line_content_range(1), (std::pair<std::uint64_t, std::uint64_t>{3, 10003}));
}

TEST(LineRope, MergeKeepsTheLeftRootOnEqualPriorities) {
    NodePtr left = LineBlockNode::make({LineMeta{}}, 7);
    NodePtr right = LineBlockNode::make({LineMeta{}}, 7);
    // The raw pointer is taken before the move, as "left" is empty afterwards.
    auto* left_node = left.get();
    NodePtr root = merge_nodes(std::move(left), std::move(right));
    EXPECT_EQ(root.get(), left_node);
    EXPECT_EQ(root->line_count, 2u);
}

TEST(LineRope, SplittingDrawsPrioritiesOnlyInsideABlock) {
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "line\n";
    LineRope rope = rope_of(text);
    std::uint64_t state = rope.rng_state;
    auto [a, b] = split_nodes(std::move(rope.root), 256, rope.rng_state);
    EXPECT_EQ(rope.rng_state, state);
    EXPECT_EQ(a->line_count, 256u);
    rope.root = merge_nodes(std::move(a), std::move(b));
    auto [c, d] = split_nodes(std::move(rope.root), 100, rope.rng_state);
    std::uint64_t expected = state;
    (void)next_priority(expected);
    (void)next_priority(expected);
    EXPECT_EQ(rope.rng_state, expected);
    EXPECT_EQ(c->line_count, 100u);
    EXPECT_EQ(d->line_count, 501u);
}

TEST(LineRope, RandomLineReplacementsKeepDescribingTheText) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(5);
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text.append(rng() % 12, char('a' + i % 26)).append(i % 7 == 0 ? "\r\n" : "\n");
    LineRope rope = rope_of(text);
    for (int round = 0; round < 200; ++round) {
        std::uint64_t first = rng() % rope.line_count();
        // The last line is never replaced, because it has no newline and line_start(last + 1)
        // needs a line behind the range. If "first" is that last line, "last" falls below it and
        // the round is skipped. A round removes at most 5 lines and adds at least 1, so the 2001
        // lines shrink to no fewer than 1201.
        std::uint64_t last = std::min<std::uint64_t>(rope.line_count() - 2, first + rng() % 5);
        if (last < first)
            continue;
        // Both offsets are read while rope and text still agree; after either one is changed they
        // would no longer match the other.
        std::size_t from = rope.line_start(first);
        std::size_t to = rope.line_start(last + 1);
        std::string inserted;
        std::vector<LineMeta> fresh;
        std::size_t count = 1 + rng() % 4;
        for (std::size_t k = 0; k < count; ++k) {
            std::string l(rng() % 9, 'q');
            // The three-byte character keeps byte and character counts of the new lines apart.
            l.append("\xE2\x82\xAC\n");
            inserted += l;
            fresh.push_back(measure_line(l));
        }
        text.replace(from, to - from, inserted);
        rope.replace_lines(first, last, std::move(fresh));
    }
    expect_describes(rope, text);
}

TEST(LineRope, BuilderPiecesAgreeWithMeasuringTheWholeLine) {
    std::string old_line(5000, 'x');
    old_line.append("\xC3\xA9");
    old_line.append(5000, 'y');
    LineMeta old_meta = measure_line(old_line);
    LineMetaBuilder b;
    // Builds the edited line from two pieces of the old one around the new text, each given by its
    // byte range and its character range. The old line has 10002 bytes but 10001 characters, so
    // the second piece ends at different numbers.
    b.append_existing(old_meta.checkpoints, 0, 4500, 0, 4500);
    b.append_text("NEW");
    b.append_existing(old_meta.checkpoints, 4500, old_line.size(), 4500, old_meta.char_count);
    // The 1 becomes the terminator's share of the byte length, which is why byte_len is one more
    // than the content.
    LineMeta built = std::move(b).finish(1, 0);
    std::string new_line = old_line;
    new_line.insert(4500, "NEW");
    EXPECT_EQ(built.content_len, new_line.size());
    EXPECT_EQ(built.char_count, count_chars(new_line));
    EXPECT_EQ(built.byte_len, new_line.size() + 1);
    LineRope rope = LineRope::from_lines({built});
    std::string text = new_line;
    text.push_back('\n');
    for (std::uint64_t col : {0u, 4500u, 4503u, 9000u, 10001u, 10003u})
        EXPECT_EQ(rope.byte_for_column(text, 0, col),
                  std::min<std::size_t>(col <= 5003 ? col : col + 1, new_line.size()))
            << col;
}

}  // namespace
}  // namespace quova_source_text
