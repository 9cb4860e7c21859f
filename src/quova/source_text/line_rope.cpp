/*
 * Keeps a text's line measurements in a binary tree of line blocks, so that lines can be found and
 * replaced without renumbering the rest. The tree has no keys: a line's number and byte offset
 * follow from the counts stored for each subtree, which recompute refreshes after a child changes.
 * All restructuring goes through split_nodes and merge_nodes, and pseudo-random priorities decide
 * which block ends up above another. LineMetaBuilder separately assembles the measurements of one
 * line from new text and from pieces of lines already measured.
 */
#include "quova/source_text/line_rope.h"

#include <algorithm>
#include <limits>

#include "base/checked.h"
#include "base/invariant.h"

namespace quova_source_text {

namespace {

constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

std::uint64_t own_bytes(const LineBlockNode& node) {
    std::uint64_t sum = 0;
    for (const auto& l : node.lines) {
        sum += l.byte_len;
    }
    return sum;
}

std::uint64_t lines_of(const NodePtr& n) {
    return n ? n->line_count : 0;
}
std::uint64_t bytes_of(const NodePtr& n) {
    return n ? n->byte_count : 0;
}

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes, which for well-formed text is the number
// of characters.
std::uint64_t count_chars(std::string_view text) {
    std::uint64_t n = 0;
    for (char c : text) {
        n += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
    }
    return n;
}

// Each entry pairs a byte offset with the number of characters before it, in ascending order.
// Content shorter than the spacing gets none and is scanned from its start.
std::vector<Checkpoint> line_checkpoints(std::string_view content) {
    std::vector<Checkpoint> out;
    if (content.size() < kCheckpointSpacing) {
        return out;
    }
    out.emplace_back(0, 0);
    std::uint64_t threshold = kCheckpointSpacing;
    std::uint64_t chars = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
        bool lead = !is_continuation(static_cast<unsigned char>(content[i]));
        if (lead && i >= threshold) {
            out.emplace_back(i, chars);
            // The spacing counts from the checkpoint actually placed, which may lie a few bytes
            // past the threshold when that fell inside a character.
            threshold = saturating_add(i, kCheckpointSpacing);
        }
        chars += lead ? 1 : 0;
    }
    return out;
}

LineMeta measure_line(std::string_view line) {
    LineMeta meta;
    meta.byte_len = line.size();
    std::uint64_t content = line.size();
    if (content > 0 && line[content - 1] == '\n') {
        --content;
    }
    // A carriage return is cut off even without a newline after it. "ab\r\n" has 4 bytes, of which
    // 2 are content.
    if (content > 0 && line[content - 1] == '\r') {
        --content;
    }
    meta.content_len = content;
    std::string_view body = line.substr(0, content);
    meta.char_count = count_chars(body);
    meta.checkpoints = line_checkpoints(body);
    return meta;
}

// ---- nodes

std::unique_ptr<LineBlockNode> LineBlockNode::make(std::vector<LineMeta> lines, std::uint64_t priority) {
    auto node = std::make_unique<LineBlockNode>();
    node->lines = std::move(lines);
    node->priority = priority;
    node->recompute();
    return node;
}

// Reads only the direct children's totals, so those must be up to date first: changes are
// recomputed from the bottom up.
void LineBlockNode::recompute() {
    line_count = lines_of(left) + lines.size() + lines_of(right);
    byte_count = bytes_of(left) + own_bytes(*this) + bytes_of(right);
}

// Releases the subtree with a list instead of recursion, so a deep tree cannot exhaust the stack.
// Each node loses its children before it is destroyed, which leaves its own destructor nothing to
// descend into.
LineBlockNode::~LineBlockNode() {
    std::vector<NodePtr> pending;
    if (left) {
        pending.push_back(std::move(left));
    }
    if (right) {
        pending.push_back(std::move(right));
    }
    while (!pending.empty()) {
        NodePtr n = std::move(pending.back());
        pending.pop_back();
        if (n->left) {
            pending.push_back(std::move(n->left));
        }
        if (n->right) {
            pending.push_back(std::move(n->right));
        }
    }
}

std::uint64_t next_priority(std::uint64_t& state) {
    // Unsigned arithmetic wraps around, and the state alone determines the result, so the same
    // starting state gives the same priorities and the same tree shape.
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Joins two trees with all lines of `left` before those of `right`. The root with the higher
// priority stays on top, the left one on a tie, and the other tree is merged into its inner side.
NodePtr merge_nodes(NodePtr left, NodePtr right) {
    if (!left) {
        return right;
    }
    if (!right) {
        return left;
    }
    if (left->priority >= right->priority) {
        left->right = merge_nodes(std::move(left->right), std::move(right));
        left->recompute();
        return left;
    }
    right->left = merge_nodes(std::move(left), std::move(right->left));
    right->recompute();
    return right;
}

// The first result holds the lines before `line`, the second those from it on. A `line` past the
// end puts everything into the first.
std::pair<NodePtr, NodePtr> split_nodes(NodePtr node, std::uint64_t line, std::uint64_t& rng_state) {
    if (!node) {
        return {nullptr, nullptr};
    }
    std::uint64_t before = lines_of(node->left);
    if (line < before) {
        auto [a, b] = split_nodes(std::move(node->left), line, rng_state);
        node->left = std::move(b);
        node->recompute();
        return {std::move(a), std::move(node)};
    }
    std::uint64_t own = node->lines.size();
    std::uint64_t d = line - before;
    // The cut lies beyond this block, so the node and its left subtree stay in the first part. The
    // number passed on is relative to the right subtree.
    if (d > own) {
        auto [a, b] = split_nodes(std::move(node->right), d - own, rng_state);
        node->right = std::move(a);
        node->recompute();
        return {std::move(node), std::move(b)};
    }
    // The cut lies at the block's edge here or in the next case, so the block stays whole and only
    // one subtree is detached.
    if (d == 0) {
        NodePtr left = std::move(node->left);
        node->recompute();
        return {std::move(left), std::move(node)};
    }
    if (d == own) {
        NodePtr right = std::move(node->right);
        node->recompute();
        return {std::move(node), std::move(right)};
    }
    // The cut falls inside the block: two new blocks, the first one's priority drawn first.
    std::vector<LineMeta> head(std::make_move_iterator(node->lines.begin()),
                               std::make_move_iterator(node->lines.begin() + static_cast<std::ptrdiff_t>(d)));
    std::vector<LineMeta> tail(std::make_move_iterator(node->lines.begin() + static_cast<std::ptrdiff_t>(d)),
                               std::make_move_iterator(node->lines.end()));
    std::uint64_t first_priority = next_priority(rng_state);
    std::uint64_t second_priority = next_priority(rng_state);
    NodePtr first = LineBlockNode::make(std::move(head), first_priority);
    NodePtr second = LineBlockNode::make(std::move(tail), second_priority);
    NodePtr left = std::move(node->left);
    NodePtr right = std::move(node->right);
    node.reset();
    return {merge_nodes(std::move(left), std::move(first)), merge_nodes(std::move(second), std::move(right))};
}

// Appends the blocks from left to right, which keeps the line order. No lines give a null root.
NodePtr build_blocks(std::vector<LineMeta> lines, std::uint64_t& rng_state) {
    NodePtr root;
    for (std::size_t at = 0; at < lines.size(); at += kLinesPerBlock) {
        std::size_t end = std::min(lines.size(), at + kLinesPerBlock);
        std::vector<LineMeta> block(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(at)),
                                    std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(end)));
        root = merge_nodes(std::move(root), LineBlockNode::make(std::move(block), next_priority(rng_state)));
    }
    return root;
}

// ---- the rope

LineRope LineRope::from_lines(std::vector<LineMeta> lines) {
    LineRope rope;
    rope.root = build_blocks(std::move(lines), rope.rng_state);
    return rope;
}

// Returns the line and its byte offset in the text. `line` must be below the rope's line count,
// and the pointer is good only until the rope changes.
std::pair<const LineMeta*, std::uint64_t> LineRope::find(std::uint64_t line) const {
    base::invariant(root != nullptr, "line rope is never empty");
    const LineBlockNode* node = root.get();
    std::uint64_t bytes = 0;
    while (true) {
        std::uint64_t before = lines_of(node->left);
        if (line < before) {
            node = node->left.get();
            continue;
        }
        bytes += bytes_of(node->left);
        line -= before;
        if (line < node->lines.size()) {
            for (std::uint64_t i = 0; i < line; ++i) {
                bytes += node->lines[i].byte_len;
            }
            return {&node->lines[line], bytes};
        }
        bytes += own_bytes(*node);
        line -= node->lines.size();
        base::invariant(node->right != nullptr, "right subtree contains line");
        node = node->right.get();
    }
}

const LineMeta& LineRope::line(std::uint64_t line) const {
    return *find(line).first;
}

std::uint64_t LineRope::line_start(std::uint64_t line) const {
    return find(line).second;
}

std::pair<std::uint64_t, std::uint64_t> LineRope::line_content_range(std::uint64_t line) const {
    auto [meta, start] = find(line);
    return {start, start + meta->content_len};
}

// Turns a column counted in characters into a byte offset in the whole text, starting at the
// nearest checkpoint at or before it. A column past the line's end gives the end of its content.
std::uint64_t LineRope::byte_for_column(std::string_view text, std::uint64_t line, std::uint64_t column) const {
    auto [meta, start] = find(line);
    std::uint64_t end = start + meta->content_len;
    std::uint64_t pos = start;
    std::uint64_t to_go = column;
    auto found = std::find_if(meta->checkpoints.rbegin(), meta->checkpoints.rend(),
                              [column](const Checkpoint& c) { return c.second <= column; });
    if (found != meta->checkpoints.rend()) {
        pos = start + std::min(found->first, meta->content_len);
        if (found->second == column) {
            return pos;
        }
        // With a checkpoint at byte 4100 and character 4000, column 4010 leaves only 10 characters
        // to step over.
        to_go = column - found->second;
    } else if (column == 0) {
        return start;
    }
    // Keeps the loop from reading past `text` if that is shorter than the rope's measurements say.
    end = std::min<std::uint64_t>(end, text.size());
    while (to_go > 0 && pos < end) {
        pos += utf8_width(static_cast<unsigned char>(text[pos]));
        --to_go;
    }
    // A truncated character at the end can carry the last step too far.
    return std::min(pos, end);
}

void LineRope::replace_lines(std::uint64_t first, std::uint64_t last, std::vector<LineMeta> replacement) {
    // `last` is included. The later cut comes first because it leaves the numbers before it
    // unchanged, so `first` still fits the second cut.
    auto [before_end, after] = split_nodes(std::move(root), last + 1, rng_state);
    auto [before, replaced] = split_nodes(std::move(before_end), first, rng_state);
    replaced.reset();
    // An empty replacement simply deletes the lines; at least one line must remain, since find
    // rejects an empty rope.
    NodePtr fresh = build_blocks(std::move(replacement), rng_state);
    root = merge_nodes(merge_nodes(std::move(before), std::move(fresh)), std::move(after));
}

// Walks the tree in order with an explicit stack and copies each block, leaving the rope as it
// was.
std::vector<LineMeta> LineRope::lines() const {
    std::vector<LineMeta> out;
    std::vector<const LineBlockNode*> stack;
    const LineBlockNode* node = root.get();
    while (node || !stack.empty()) {
        while (node) {
            stack.push_back(node);
            node = node->left.get();
        }
        node = stack.back();
        stack.pop_back();
        out.insert(out.end(), node->lines.begin(), node->lines.end());
        node = node->right.get();
    }
    return out;
}

// ---- building one line from pieces

void LineMetaBuilder::push(Checkpoint c) {
    // Adjacent pieces both mark their shared boundary; the second mark is skipped so that offsets
    // do not repeat.
    if (checkpoints_.empty() || checkpoints_.back().first != c.first) {
        checkpoints_.push_back(c);
    }
}

// Marks both ends of the piece and places further checkpoints by distance from its start. The
// piece should consist of whole characters, since the walk steps by character width while the
// total counts lead bytes.
void LineMetaBuilder::append_text(std::string_view text) {
    push({bytes_, chars_});
    std::uint64_t threshold = kCheckpointSpacing;
    std::uint64_t consumed = 0;
    std::uint64_t chars = 0;
    while (consumed < text.size()) {
        if (consumed >= threshold) {
            push({bytes_ + consumed, chars_ + chars});
            threshold = saturating_add(consumed, kCheckpointSpacing);
        }
        consumed += utf8_width(static_cast<unsigned char>(text[consumed]));
        ++chars;
    }
    bytes_ += text.size();
    chars_ += count_chars(text);
    push({bytes_, chars_});
}

// Takes over bytes `a` to `b` and characters `c` to `e` of a measured line without reading its
// text. Checkpoints strictly inside are shifted: with 10 bytes and 8 characters so far, a = 100
// and c = 90, the entry (200, 185) becomes (110, 103).
void LineMetaBuilder::append_existing(const std::vector<Checkpoint>& checkpoints, std::uint64_t a, std::uint64_t b,
                                      std::uint64_t c, std::uint64_t e) {
    push({bytes_, chars_});
    for (const auto& [g, h] : checkpoints) {
        if (a < g && g < b) {
            push({bytes_ + g - a, chars_ + (h < c ? 0 : h - c)});
        }
    }
    bytes_ += b > a ? b - a : 0;
    chars_ += e > c ? e - c : 0;
    push({bytes_, chars_});
}

// Uses up the builder, as its checkpoints are moved out. `terminator` is the line ending's length
// in bytes and counts towards `byte_len` only: 5 content bytes and "\r\n" make 7.
LineMeta LineMetaBuilder::finish(std::uint64_t terminator, std::uint64_t context) && {
    LineMeta meta;
    meta.checkpoints = std::move(checkpoints_);
    meta.byte_len = bytes_ + terminator;
    meta.content_len = bytes_;
    meta.char_count = chars_;
    meta.context = context;
    return meta;
}

}  // namespace quova_source_text
