// An assistant reply cut into text blocks for the CommonMark renderer and pipe tables drawn by the pane
// itself, with the line tests the cut needs and a cache of cut replies per GUI context.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/context.h"

namespace quova_app_views_chat {

enum class ColumnAlign : std::uint8_t { Left, Centre, Right };

/// A pipe table: a header and body rows of trimmed cells, every row exactly as wide as the header.
struct MarkdownTable {
    std::vector<std::string> header;
    std::vector<ColumnAlign> alignments;
    std::vector<std::vector<std::string>> rows;
    bool operator==(const MarkdownTable&) const = default;
};

/// One piece of a cut reply: markdown text, or a table.
using DocBlock = std::variant<std::string, MarkdownTable>;

struct MarkdownDoc {
    std::vector<DocBlock> blocks;
    std::uint64_t key = 0;
};

/// A code fence: at least three backticks or tildes.
struct Fence {
    std::size_t len = 0;
    char ch = '`';
    /// Nothing but white space follows the fence characters, so it may close a block.
    bool bare = false;
};

[[nodiscard]] std::optional<Fence> fence_line(std::string_view line);
/// The trimmed cells of a table row; none when the line has no unescaped pipe outside code spans.
[[nodiscard]] std::optional<std::vector<std::string>> table_row_cells(std::string_view line);
/// The alignments of a delimiter row such as `|---|:-:|`; none when a cell is not a delimiter.
[[nodiscard]] std::optional<std::vector<ColumnAlign>> delimiter_alignments(const std::vector<std::string>& cells);
/// Whether the line starts a heading, quote or list item, which ends a table's body.
[[nodiscard]] bool opens_other_block(std::string_view line);
/// Whether the text's first non-blank line is an ATX heading or the first line of a setext heading.
[[nodiscard]] bool opens_with_heading(std::string_view text);
/// The content key of a text: SipHash-1-3 (zero keys) over its bytes and a 0xFF byte.
[[nodiscard]] std::uint64_t text_key(std::string_view text);

/// Cuts a reply around its pipe tables; when it has one, every text block ends with the reply's link
/// reference definitions so that reference links resolve in each piece.
[[nodiscard]] std::vector<DocBlock> parse_markdown_doc(std::string_view text);

/// The cut reply, from the context's cache of the last 48 replies drawn.
[[nodiscard]] std::shared_ptr<const MarkdownDoc> markdown_doc(gui::Context& ctx, std::string_view text);

/// A small least-recently-used list of shared values keyed by content hash.
template <typename T>
struct Lru {
    static constexpr std::size_t kCapacity = 48;
    struct Entry {
        std::uint64_t key = 0;
        std::uint64_t last_used = 0;
        std::shared_ptr<const T> value;
    };
    std::vector<Entry> entries;

    std::shared_ptr<const T> get(std::uint64_t key, std::uint64_t pass) {
        for (auto& e : entries) {
            if (e.key == key) {
                e.last_used = pass;
                return e.value;
            }
        }
        return nullptr;
    }
    void insert(std::uint64_t key, std::uint64_t pass, std::shared_ptr<const T> value) {
        if (entries.size() >= kCapacity) {
            std::size_t oldest = 0;
            for (std::size_t i = 1; i < entries.size(); ++i) {
                if (entries[i].last_used < entries[oldest].last_used) {
                    oldest = i;
                }
            }
            entries[oldest] = std::move(entries.back());
            entries.pop_back();
        }
        entries.push_back({key, pass, std::move(value)});
    }
};

}  // namespace quova_app_views_chat
