// The line index of a large ABC source and the tune-header texts its lines are coloured with. One pass over
// the text measures every line, notes which lines belong to a tune header, and gives each line the header
// text that decides how it is highlighted: the lines after a "K:" line are coloured as if they followed the
// header from the tune's "X:" line to that "K:" line, and identical headers share one entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quova/source_text/line_rope.h"

namespace quova_source_text {

/// How the lines that refer to it are highlighted.
struct StandaloneContext {
    bool operator==(const StandaloneContext&) const = default;
};
/// As if the line followed this tune-header text.
struct HeaderContext {
    std::shared_ptr<const std::string> header;
    bool operator==(const HeaderContext& o) const { return *header == *o.header; }
};
/// In the plain text colour, without highlighting.
struct PlainContext {
    bool operator==(const PlainContext&) const = default;
};
using BoundedHighlightContext = std::variant<StandaloneContext, HeaderContext, PlainContext>;

constexpr std::uint64_t kStandaloneContext = 0;
constexpr std::uint64_t kPlainContext = 1;
/// Longer headers are not kept: the lines after them are drawn plain.
constexpr std::size_t kMaxHeaderBytes = 65'536;
/// A raised cancel flag is noticed within this many bytes of work.
constexpr std::size_t kCancelCheckBytes = 65'536;

/// Identifies a shared text without comparing its contents: the address of its characters and its length.
struct TextIdentity {
    std::uintptr_t address = 0;
    std::uint64_t length = 0;
    bool operator==(const TextIdentity&) const = default;
    static TextIdentity of(std::string_view text) {
        return {reinterpret_cast<std::uintptr_t>(text.data()), text.size()};
    }
};

struct AbcIndexBuild {
    /// Entry 0 is standalone, entry 1 plain, further entries headers.
    std::vector<BoundedHighlightContext> contexts;
    TextIdentity source;
    std::uint64_t revision = 0;
    LineRope rope;
    /// The largest character count of any line.
    std::uint64_t max_line_chars = 0;
};

/// Indexes `text`; nothing only when `cancel` was seen raised (never without a flag).
[[nodiscard]] std::optional<AbcIndexBuild> build_abc_index(std::string_view text, std::uint64_t revision,
                                                           const std::atomic<bool>* cancel);

/// True when a line of the text, after leading white space, starts with "X:" or "K:".
[[nodiscard]] bool defines_tune_header(std::string_view text);
/// The offset of the first character that is not Unicode white space (the line's length when none is).
[[nodiscard]] std::size_t skip_white_space(std::string_view line);

}  // namespace quova_source_text
