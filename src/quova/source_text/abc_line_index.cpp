/*
 * Indexes an ABC text line by line and then packs the measured lines into a rope of blocks.
 * build_abc_index carries a small state along: where the current header began, whether it is still
 * open and which context the next lines take. A "K:" line turns the text since that beginning into
 * a context entry, unless an equal header already has one or it is too long. The cancel flag is
 * polled between lines, inside long lines and between blocks, and seeing it raised discards the
 * partial result.
 */
#include "quova/source_text/abc_line_index.h"

#include <cstring>
#include <unordered_map>

#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_source_text {

namespace {

// Relaxed order is enough because the flag only asks for a stop and no other data is read on the
// strength of it.
bool raised(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Counts characters and places checkpoints, looking at the flag every 64 KiB of a long line.
std::optional<LineMeta> measure_cancellable(std::string_view line, const std::atomic<bool>* cancel) {
    // Short lines take the plain path. The loop below must place the same checkpoints and count
    // the same characters as measure_line, or a line's index would depend on its length class.
    if (line.size() <= kCancelCheckBytes) {
        return measure_line(line);
    }
    LineMeta meta;
    meta.byte_len = line.size();
    std::uint64_t content = line.size();
    if (content > 0 && line[content - 1] == '\n') {
        --content;
    }
    if (content > 0 && line[content - 1] == '\r') {
        --content;
    }
    meta.content_len = content;
    if (content >= kCheckpointSpacing) {
        meta.checkpoints.emplace_back(0, 0);
    }
    std::uint64_t threshold = kCheckpointSpacing;
    std::uint64_t chars = 0;
    for (std::size_t i = 0; i < content; ++i) {
        if (i % kCancelCheckBytes == 0 && raised(cancel)) {
            return std::nullopt;
        }
        bool lead = !is_continuation(static_cast<unsigned char>(line[i]));
        // A checkpoint may only sit on a character's first byte, so one that falls due inside a
        // character waits for the next lead byte.
        if (lead && i >= threshold) {
            meta.checkpoints.emplace_back(i, chars);
            threshold = i + kCheckpointSpacing;
        }
        chars += lead ? 1 : 0;
    }
    meta.char_count = chars;
    return meta;
}

// Yields fewer than two bytes when the line ends early, and nothing for a blank line, whose
// terminator is white space too.
std::string_view two_bytes_after_white_space(std::string_view line) {
    return line.substr(skip_white_space(line), 2);
}

}  // namespace

std::size_t skip_white_space(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size()) {
        // A malformed byte ends the white space and counts as content.
        auto step = base::decode_utf8(line, at);
        if (!step.valid || !base::is_white_space(step.code_point)) {
            break;
        }
        at += step.length;
    }
    return at;
}

bool defines_tune_header(std::string_view text) {
    std::size_t at = 0;
    // The bound includes the text's length, so an empty text or the empty line after a final
    // newline is examined once and then ends the loop.
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string_view two = two_bytes_after_white_space(line);
        if (two.size() == 2 && (two == "X:" || two == "K:")) {
            return true;
        }
        if (nl == std::string_view::npos) {
            break;
        }
        at = nl + 1;
    }
    return false;
}

std::optional<AbcIndexBuild> build_abc_index(std::string_view text, std::uint64_t revision,
                                             const std::atomic<bool>* cancel) {
    if (raised(cancel)) {
        return std::nullopt;
    }
    AbcIndexBuild build;
    // The order must match kStandaloneContext and kPlainContext, which index this list.
    build.contexts = {StandaloneContext{}, PlainContext{}};
    build.source = TextIdentity::of(text);
    build.revision = revision;
    // The keys are views into `text`, which outlives this map; the contexts get their own copies.
    std::unordered_map<std::string_view, std::uint64_t> known_headers;
    std::vector<LineMeta> lines;
    std::uint64_t current = kPlainContext;
    bool in_header = false;
    std::size_t header_start = 0;
    std::size_t next_check = kCancelCheckBytes;

    std::size_t pos = 0;
    while (pos < text.size()) {
        if (pos >= next_check) {
            if (raised(cancel)) {
                return std::nullopt;
            }
            next_check = pos + kCancelCheckBytes;
        }
        const void* found = std::memchr(text.data() + pos, '\n', text.size() - pos);
        std::size_t end =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1 : text.size();
        std::string_view line = text.substr(pos, end - pos);
        auto measured = measure_cancellable(line, cancel);
        if (!measured) {
            return std::nullopt;
        }
        LineMeta meta = std::move(*measured);
        std::string_view two = two_bytes_after_white_space(line);
        bool key_line = two == "K:";
        // In "X:1\nK:C\nCDE\n" the first line is standalone, the "K:C" line is plain, and the 8
        // header bytes become entry 2, which "CDE" and the empty last line use.
        if (two == "X:") {
            meta.context = kStandaloneContext;
            meta.defines_header = true;
            header_start = pos;
            in_header = true;
            // Header lines stay plain until a "K:" line completes the header, so the previous
            // tune's context does not leak into them.
            current = kPlainContext;
        } else {
            meta.context = pos == 0 ? kStandaloneContext : current;
            meta.defines_header = in_header || (two.size() == 2 && key_line);
        }
        build.max_line_chars = std::max(build.max_line_chars, meta.char_count);
        lines.push_back(std::move(meta));
        if (key_line) {
            // `header_start` is not moved by a "K:" line, so a second one in the same tune yields
            // a longer header that includes the music between. Before any "X:" line the header
            // starts at the text's beginning.
            std::string_view header = text.substr(header_start, end - header_start);
            if (header.size() > kMaxHeaderBytes) {
                current = kPlainContext;
            } else if (auto known = known_headers.find(header); known != known_headers.end()) {
                current = known->second;
            } else {
                current = build.contexts.size();
                build.contexts.emplace_back(HeaderContext{std::make_shared<const std::string>(header)});
                known_headers.emplace(header, current);
            }
            in_header = false;
        }
        pos = end;
    }
    // An empty text or a final newline leaves one more, empty line, so the rope has at least one
    // line.
    if (text.empty() || text.back() == '\n') {
        LineMeta last;
        last.context = current;
        lines.push_back(std::move(last));
    }

    // The blocks are merged one by one so that a raised flag is noticed between them.
    std::uint64_t rng = 0;
    NodePtr root;
    for (std::size_t at = 0; at < lines.size(); at += kLinesPerBlock) {
        if (raised(cancel)) {
            return std::nullopt;
        }
        std::size_t stop = std::min(lines.size(), at + kLinesPerBlock);
        std::vector<LineMeta> block(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(at)),
                                    std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(stop)));
        root = merge_nodes(std::move(root), LineBlockNode::make(std::move(block), next_priority(rng)));
    }
    build.rope.root = std::move(root);
    // Later edits continue the priority sequence from here instead of repeating it.
    build.rope.rng_state = rng;
    return build;
}

}  // namespace quova_source_text
