// Gathers the music of every tune: music lines, the fields that matter inside the music, lyric and symbol lines,
// %%score layout directives and every other %% directive, kept as metadata.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/field_lines.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/music_document.h"
#include "orvik/syntax/source_text.h"
#include "orvik/syntax/tune.h"

namespace orvik_core::parse::music {

struct MusicDocumentParse {
    syntax::music::ParsedMusicDocument document;
    std::vector<diagnostic::Diagnostic> diagnostics;
};

/// Walks the lines of every tune once more; the music line parser's diagnostics and this step's, in source order.
[[nodiscard]] MusicDocumentParse parse_music_document(const source::SourceText& source,
                                                      const syntax::tune::SurfaceMap& surface,
                                                      const field::ParsedAbcFields& fields);

/// What a field line means for the music; none without a parsed field.
[[nodiscard]] std::optional<syntax::field::MusicFieldLine> music_field_for_line(const field::ParsedField* field,
                                                                                const source::SourceText& source);

/// A %%score or %%staves line of a tune, with the tune's number.
[[nodiscard]] std::optional<std::pair<std::size_t, syntax::field::ScoreDirectiveSyntax>>
parse_score_stylesheet_directive(const source::SourceText& source, const syntax::tune::ClassifiedLine& line);

/// Any other named %% line of a tune, with the tune's number.
[[nodiscard]] std::optional<std::pair<std::size_t, syntax::field::PreservedDirectiveSyntax>>
parse_preserved_stylesheet_directive(const source::SourceText& source, const syntax::tune::ClassifiedLine& line);

/// The layout record of an I:score or I:staves field.
[[nodiscard]] syntax::field::ScoreDirectiveSyntax score_directive_syntax_from_field(
    const syntax::field::MusicFieldLine& line, const field::ScoreDirective& directive);

/// Appends "abc.directive.unsupported" unless carriers are accepted and the name is a carrier or "MIDI".
void push_unsupported_directive_warning(std::vector<diagnostic::Diagnostic>& diagnostics, bool carriers_enabled,
                                        std::string_view name, diagnostic::Span name_span);

/// Joins a barline that a line continuation split in two ("abc|" and "|def" give one "||").
void merge_continued_barline_run(const std::vector<syntax::tune::ContinuationEdge>& continuations,
                                 syntax::music::MusicLine& previous, syntax::music::MusicLine& next);

/// The text trimmed at both ends with its absolute span; all blank gives an empty text at the text's end.
[[nodiscard]] field::SpannedText trim_spanned_string(std::string_view text, std::size_t offset);

}  // namespace orvik_core::parse::music
