// The source text of a score with its line table: every span of the library is a byte offset into it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvik/syntax/diagnostic.h"

namespace orvik_core::source {

using diagnostic::Span;

enum class LineEnding : std::uint8_t { LineFeed, CarriageReturnLineFeed, CarriageReturn };

struct SourceLine {
    Span content;  ///< the line without its terminator
    Span full;     ///< the line with its terminator
    std::optional<LineEnding> ending;
    bool operator==(const SourceLine&) const = default;
};

/// A 1-based line and a 1-based column counted in Unicode characters.
struct LineColumn {
    std::size_t line = 0;
    std::size_t column = 0;
    bool operator==(const LineColumn&) const = default;
};

struct LineColumnSpan {
    LineColumn start;
    LineColumn end;
    bool operator==(const LineColumnSpan&) const = default;
};

/// The source and its line table. Offsets count from the first byte of `text`, a leading byte-order mark included;
/// offsets inside the mark denote no position.
struct SourceText {
    std::string text;
    std::optional<std::string> name;
    std::vector<std::size_t> line_starts;  ///< ascending, never empty
    std::vector<SourceLine> lines;         ///< one per entry of `line_starts`
    std::size_t bom_length = 0;            ///< 3 when the text begins with EF BB BF
    /// The characters before every `mark_interval`-th byte, so that a column is counted from the mark before it
    /// rather than from the start of its line: a long line with many diagnostics costs one pass, not one a diagnostic.
    std::vector<std::size_t> characters_before_mark;
    static constexpr std::size_t mark_interval = 64;

    /// Builds the line table. The text is taken as UTF-8, or as UTF-16 when its byte-order mark opens it (decoded to
    /// UTF-8, the mark becoming UTF-8's); in UTF-8, ill-formed byte sequences are replaced by U+FFFD first, so that
    /// everything that reads the source may rely on well-formed text.
    [[nodiscard]] static SourceText from_parts(const std::string& text, std::optional<std::string> name);

    /// Line and column of a byte offset; absent inside the byte-order mark, past the end or off a character
    /// boundary. An offset inside a line terminator counts as the end of that line's content.
    [[nodiscard]] std::optional<LineColumn> line_column(std::size_t offset) const;
    [[nodiscard]] std::optional<LineColumnSpan> line_column_span(std::size_t start, std::size_t end) const;

    /// The text between two offsets; absent when reversed, past the end or off a character boundary.
    [[nodiscard]] std::optional<std::string_view> slice(std::size_t start, std::size_t end) const;
    [[nodiscard]] std::string_view view(Span span) const;

  private:
    [[nodiscard]] std::size_t characters_before(std::size_t offset) const;
};

}  // namespace orvik_core::source
