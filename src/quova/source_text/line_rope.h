// The line index of a large text: per-line lengths, character counts and checkpoints held in blocks of up to
// 256 lines that form a treap ordered by line number, with subtree line and byte totals in every node. It
// answers where a line starts, where its content ends and which byte a character column is at without
// touching the text beyond one line, and an edit replaces a run of lines in place. Lines and columns count
// from zero; offsets are bytes of UTF-8 text.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quova_source_text {

/// A place inside a line whose character count is known: (byte offset, character index) from the line start.
using Checkpoint = std::pair<std::uint64_t, std::uint64_t>;

/// Lines with at least this much content get checkpoints, one at least this many bytes after the last.
constexpr std::uint64_t kCheckpointSpacing = 4096;
constexpr std::size_t kLinesPerBlock = 256;

struct LineMeta {
    std::vector<Checkpoint> checkpoints;
    /// Bytes of the line with its terminator ("\n" or "\r\n"); the last line of a text has none.
    std::uint64_t byte_len = 0;
    /// Bytes of the line without its terminator.
    std::uint64_t content_len = 0;
    /// Characters (Unicode scalar values) of the content.
    std::uint64_t char_count = 0;
    /// Which highlight context of its index the line is coloured with.
    std::uint64_t context = 0;
    /// The line belongs to a tune header or is a key line.
    bool defines_header = false;
    bool operator==(const LineMeta&) const = default;
};

/// Measures one line: its bytes up to and including its "\n" (or to the end of the text). The content drops
/// a final "\n" and a "\r" before it; a "\r" that ends the text is outside the content too. Content of 4096
/// bytes or more gets checkpoints.
[[nodiscard]] LineMeta measure_line(std::string_view line);

/// The characters of UTF-8 text, counted by their lead bytes.
[[nodiscard]] std::uint64_t count_chars(std::string_view text);
/// The checkpoints of a line's content: none below 4096 bytes, else (0, 0) and one at the first character
/// boundary at least 4096 bytes after the previous one.
[[nodiscard]] std::vector<Checkpoint> line_checkpoints(std::string_view content);

struct LineBlockNode {
    std::vector<LineMeta> lines;
    std::uint64_t priority = 0;
    std::unique_ptr<LineBlockNode> left;
    std::unique_ptr<LineBlockNode> right;
    std::uint64_t line_count = 0;
    std::uint64_t byte_count = 0;

    /// A leaf on the heap with its totals computed.
    static std::unique_ptr<LineBlockNode> make(std::vector<LineMeta> lines, std::uint64_t priority);
    /// Recomputes the totals from the children and the own lines.
    void recompute();
    /// Frees the subtree without recursing.
    ~LineBlockNode();
};
using NodePtr = std::unique_ptr<LineBlockNode>;

/// The next block priority: one step of SplitMix64 on `state`.
[[nodiscard]] std::uint64_t next_priority(std::uint64_t& state);
/// Joins two trees whose lines follow each other; on equal priorities the left root stays the root.
[[nodiscard]] NodePtr merge_nodes(NodePtr left, NodePtr right);
/// Splits a tree into the lines before `line` and the lines from it on; cutting inside a block draws two
/// priorities from `rng_state`, the first block's first.
[[nodiscard]] std::pair<NodePtr, NodePtr> split_nodes(NodePtr node, std::uint64_t line, std::uint64_t& rng_state);

class LineRope {
  public:
    LineRope() = default;
    /// Builds from the lines of a text, in blocks of 256 whose priorities start from state 0.
    static LineRope from_lines(std::vector<LineMeta> lines);

    NodePtr root;
    std::uint64_t rng_state = 0;

    [[nodiscard]] bool empty() const { return root == nullptr; }
    [[nodiscard]] std::uint64_t line_count() const { return root ? root->line_count : 0; }
    [[nodiscard]] std::uint64_t byte_count() const { return root ? root->byte_count : 0; }

    [[nodiscard]] const LineMeta& line(std::uint64_t line) const;
    /// The byte offset of the first byte of `line`.
    [[nodiscard]] std::uint64_t line_start(std::uint64_t line) const;
    /// The line's content: (start, start + content length).
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> line_content_range(std::uint64_t line) const;
    /// The byte of character `column` of `line` in `text`, never past the end of the line's content.
    [[nodiscard]] std::uint64_t byte_for_column(std::string_view text, std::uint64_t line, std::uint64_t column) const;
    /// Replaces lines first..=last by `replacement`; the other lines keep their metadata.
    void replace_lines(std::uint64_t first, std::uint64_t last, std::vector<LineMeta> replacement);
    /// Every line in text order.
    [[nodiscard]] std::vector<LineMeta> lines() const;

  private:
    /// The line's metadata and the byte offset of its start.
    [[nodiscard]] std::pair<const LineMeta*, std::uint64_t> find(std::uint64_t line) const;
};

/// Cuts lines into blocks of 256 with fresh priorities and merges them left to right.
[[nodiscard]] NodePtr build_blocks(std::vector<LineMeta> lines, std::uint64_t& rng_state);

/// Builds one line's metadata from pieces: new text and pieces of existing lines.
class LineMetaBuilder {
  public:
    LineMetaBuilder() = default;
    void append_text(std::string_view text);
    /// Bytes a..b and characters c..e of an existing line with the given checkpoints.
    void append_existing(const std::vector<Checkpoint>& checkpoints, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                         std::uint64_t e);
    /// The line, with `terminator` bytes after its content.
    [[nodiscard]] LineMeta finish(std::uint64_t terminator, std::uint64_t context) &&;

    [[nodiscard]] std::uint64_t bytes() const { return bytes_; }
    [[nodiscard]] std::uint64_t chars() const { return chars_; }
    [[nodiscard]] const std::vector<Checkpoint>& checkpoints() const { return checkpoints_; }

  private:
    void push(Checkpoint c);
    std::vector<Checkpoint> checkpoints_{{0, 0}};
    std::uint64_t bytes_ = 0;
    std::uint64_t chars_ = 0;
};

/// How many bytes the UTF-8 character with this lead byte takes (1 for a stray continuation byte).
[[nodiscard]] constexpr std::uint64_t utf8_width(unsigned char lead) {
    if (lead < 0xC0) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    if (lead < 0xF0) {
        return 3;
    }
    return 4;
}
[[nodiscard]] constexpr bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace quova_source_text
