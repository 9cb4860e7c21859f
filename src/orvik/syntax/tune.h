// The line map of an ABC file: what kind each line is, which part of the file it belongs to, where tunes begin and
// end, which lines continue which, and the coarse tokens of syntax colouring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "orvik/syntax/diagnostic.h"

namespace orvik_core::syntax::tune {

using diagnostic::Span;

enum class LineKind : std::uint8_t {
    Version = 0,
    Blank = 1,
    Comment = 2,
    Directive = 3,
    Field = 4,
    FieldContinuation = 5,
    Music = 6,
    FreeText = 7,
    TypesetText = 8,
};

enum class ScopeKind : std::uint8_t {
    Preamble = 0,  ///< blank, comment and version lines before anything else
    FileHeader = 1,
    Outside = 2,  ///< lines that belong to no region
    FreeText = 3,
    TextBlock = 4,  ///< typeset text outside tunes
    TuneHeader = 5,
    TuneBody = 6,
    TuneSeparator = 7,  ///< the blank line that ends a tune
};

/// The part of the file a line belongs to; the three tune scopes carry the tune number (from 0).
struct LineScope {
    ScopeKind kind = ScopeKind::Preamble;
    std::size_t tune = 0;

    [[nodiscard]] constexpr bool carries_tune() const {
        return kind == ScopeKind::TuneHeader || kind == ScopeKind::TuneBody || kind == ScopeKind::TuneSeparator;
    }
    [[nodiscard]] constexpr bool in_tune_header_or_body() const {
        return kind == ScopeKind::TuneHeader || kind == ScopeKind::TuneBody;
    }
    bool operator==(const LineScope&) const = default;
};

struct ClassifiedLine {
    std::size_t index = 0;
    LineKind kind = LineKind::Blank;
    LineScope scope;
    Span full;
    Span content;
    Span trimmed;  ///< from the first non-white-space character to the end of the content
    /// "%abc", "%", "%%", "X:" or "+:" as the line's marker.
    std::optional<Span> label;
    std::optional<char32_t> field_letter;
    Span field_label;  ///< field lines only: the letter and colon
    Span field_value;  ///< field lines only: after the colon to the end of the content
    /// From the first unescaped "%" to the end of the content.
    std::optional<Span> comment;
    /// Music lines only: the final backslash of the code part.
    std::optional<Span> trailing_backslash;
    bool operator==(const ClassifiedLine&) const = default;
};

enum class RegionKind : std::uint8_t { FileHeader = 0, Tune = 1, FreeText = 2, TextBlock = 3 };

/// A first line index and an end line index, the end exclusive.
struct LineRange {
    std::size_t first = 0;
    std::size_t end = 0;
    bool operator==(const LineRange&) const = default;
};

struct LineRegion {
    RegionKind kind = RegionKind::FileHeader;
    std::optional<std::size_t> tune;
    Span span;
    LineRange lines;
    bool operator==(const LineRegion&) const = default;
};

struct TuneLines {
    /// The blank line that ended the tune; absent when it ended at the next X: line or at the end of the text.
    std::optional<std::size_t> terminator;
    std::size_t tune = 0;
    Span span;
    Span header_span;
    Span body_span;
    LineRange lines;
    LineRange header_lines;  ///< up to and including the first K: line
    LineRange body_lines;
    bool operator==(const TuneLines&) const = default;
};

enum class ContinuationKind : std::uint8_t { Field = 0, Music = 1 };

struct ContinuationEdge {
    std::size_t from_line = 0;
    std::size_t to_line = 0;
    Span span;    ///< the joint between the two lines
    Span marker;  ///< the "+:" label or the backslash
    ContinuationKind kind = ContinuationKind::Field;
    bool operator==(const ContinuationEdge&) const = default;
};

enum class LineTokenKind : std::uint8_t {
    VersionLine = 0,
    BlankLine = 1,
    CommentLine = 2,
    TrailingComment = 3,
    Directive = 4,
    Field = 5,
    ContinuationLine = 6,
    FreeText = 7,
    TypesetText = 8,
};

struct LineToken {
    std::size_t line = 0;
    Span span;
    LineTokenKind kind = LineTokenKind::BlankLine;
    bool operator==(const LineToken&) const = default;
};

struct LineMap {
    std::vector<ClassifiedLine> lines;
    std::vector<LineRegion> regions;  ///< in the order they were closed
    std::vector<TuneLines> tunes;
    std::vector<ContinuationEdge> continuations;
    std::vector<LineToken> line_tokens;
    bool operator==(const LineMap&) const = default;
};

enum class SurfaceTokenKind : std::uint8_t {
    FieldLabel = 0,
    ContinuationLabel = 1,
    Comment = 2,
    Directive = 3,
    FreeText = 4,
    BarLine = 5,
    Note = 6,
    Rest = 7,
};

struct SurfaceToken {
    Span span;
    SurfaceTokenKind kind = SurfaceTokenKind::Comment;
    bool operator==(const SurfaceToken&) const = default;
};

struct SurfaceMap {
    LineMap line_map;
    std::vector<SurfaceToken> tokens;
    bool operator==(const SurfaceMap&) const = default;
};

}  // namespace orvik_core::syntax::tune
