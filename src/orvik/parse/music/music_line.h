// Parses the code part of one music line into colouring tokens and the items that the lowering walks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/music.h"
#include "orvik/syntax/source_text.h"
#include "orvik/syntax/tune.h"

namespace orvik_core::parse::music {

struct MusicLineParse {
    syntax::music::MusicLine line;
    std::vector<diagnostic::Diagnostic> diagnostics;
};

/// Parses `[code_start, code_end)` of a music line of tune `tune`. The dialect in force is that of the tune's record
/// in `tunes` after all its fields (user symbols, decoration delimiters). None when a span is not valid in the text.
[[nodiscard]] std::optional<MusicLineParse> parse_music_code_line(const source::SourceText& source,
                                                                  const std::vector<field::ParsedTuneFields>& tunes,
                                                                  std::size_t tune,
                                                                  const syntax::tune::ClassifiedLine& line,
                                                                  std::size_t code_start, std::size_t code_end);

/// The same with the dialect already chosen; the music document assembly calls this once per line.
[[nodiscard]] std::optional<MusicLineParse> parse_music_code_line_in_dialect(const source::SourceText& source,
                                                                             const field::DialectState& dialect,
                                                                             const syntax::tune::ClassifiedLine& line,
                                                                             std::size_t code_start,
                                                                             std::size_t code_end);

/// The decoration a shorthand character stands for ("H" fermata, "~" roll, ...), or none.
[[nodiscard]] std::optional<std::string_view> shorthand_canonical_name(char32_t c);

/// The warning for a length that could not be used as written; the parse goes on with a safe value.
[[nodiscard]] diagnostic::Diagnostic invalid_length_warning(diagnostic::Span span, std::string message);

/// The warning for a tuplet whose note count lies outside 2 to 9 (or whose other numbers are zero).
[[nodiscard]] diagnostic::Diagnostic invalid_tuplet_warning(diagnostic::Span span);

/// The reference of the music-line diagnostics.
[[nodiscard]] diagnostic::SpecReference tune_body_reference();

/// Chords and grace groups nest in one another; an opener deeper than this reads as an unknown token.
inline constexpr std::size_t max_nesting_depth = 32;

}  // namespace orvik_core::parse::music
