// Splits w: lyric lines and s: symbol lines into tokens; aligning them with notes is the lowering's business.
#pragma once

#include <cstddef>

#include "orvik/syntax/lyric.h"
#include "orvik/syntax/spanned.h"

namespace orvik_core::parse::lyric {

/// Syllables, hyphens, holds, skips and bar lines of a w: value (cut at its comment, trimmed, continuations joined).
[[nodiscard]] syntax::lyric::LyricLineSyntax parse_lyric_line(std::size_t line_index, diagnostic::Span line_span,
                                                              const field::SpannedText& value);

/// Decorations, chord symbols, annotations, words, skips and bar lines of an s: value.
[[nodiscard]] syntax::lyric::SymbolLineSyntax parse_symbol_line(std::size_t line_index, diagnostic::Span line_span,
                                                                const field::SpannedText& value);

}  // namespace orvik_core::parse::lyric
