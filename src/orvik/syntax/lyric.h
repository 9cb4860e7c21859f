// Tokens of w: lyric lines and s: symbol lines, before they are aligned with notes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvik/syntax/diagnostic.h"

namespace orvik_core::syntax::lyric {

using diagnostic::Span;

enum class LyricTokenKind : std::uint8_t {
    Syllable = 0,  ///< escapes, entities and "~" decoded
    Hyphen = 1,    ///< "-" directly after a syllable
    Hold = 2,      ///< "_"
    Skip = 3,      ///< "*", or a "-" that follows no syllable
    BarLine = 4,
};

struct LyricTokenSyntax {
    std::string text;
    Span span;
    LyricTokenKind kind = LyricTokenKind::Syllable;
    bool operator==(const LyricTokenSyntax&) const = default;
};

enum class SymbolTokenKind : std::uint8_t {
    Decoration = 0,   ///< between two "!" or two "+", delimiters dropped
    ChordSymbol = 1,  ///< a quoted text without placement prefix
    Annotation = 2,   ///< a quoted text starting with <, >, @, ^ or _, prefix kept
    Word = 3,
    Skip = 4,
    BarLine = 5,
};

struct SymbolTokenSyntax {
    std::string text;
    Span span;
    SymbolTokenKind kind = SymbolTokenKind::Word;
    bool operator==(const SymbolTokenSyntax&) const = default;
};

struct LyricLineSyntax {
    std::string text;  ///< the value as passed in
    Span span;
    std::vector<LyricTokenSyntax> tokens;
    std::size_t line_index = 0;
    Span line_span;
    bool operator==(const LyricLineSyntax&) const = default;
};

struct SymbolLineSyntax {
    std::string text;
    Span span;
    std::vector<SymbolTokenSyntax> tokens;
    std::size_t line_index = 0;
    Span line_span;
    bool operator==(const SymbolLineSyntax&) const = default;
};

}  // namespace orvik_core::syntax::lyric
