// The warnings lowering raises when it meets something it cannot settle: each with its stable code, message,
// section of the ABC 2.1 standard and recovery note. Lowering never stops for them.
#pragma once

#include <cstdint>
#include <string_view>

#include "orvik/model/fraction.h"
#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/music.h"

namespace orvik_core::lower::diagnostics {

using diagnostic::Diagnostic;
using diagnostic::Span;
using diagnostic::SpecReference;

/// The longest multi-measure rest lowered; a longer one is cut to this many measures.
inline constexpr std::uint32_t most_multirest_measures = 10000;
/// The measures all multi-measure rests of a tune may fill together, so that a short text cannot demand millions
/// of measures; past it each rest fills one measure.
inline constexpr std::uint32_t most_multirest_measures_per_tune = 100000;

[[nodiscard]] SpecReference abc_slur_reference();
[[nodiscard]] SpecReference abc_field_reference();
[[nodiscard]] SpecReference abc_tuplet_reference();

[[nodiscard]] Diagnostic symbol_count_warning(Span span);
[[nodiscard]] Diagnostic invalid_tuplet_warning(Span span);
[[nodiscard]] Diagnostic duration_overflow_warning(Span span);
/// An Info: how a dotted, dashed or invisible barline is exported.
[[nodiscard]] Diagnostic barline_export_policy_info(Span span, syntax::music::BarlineKind kind);
[[nodiscard]] Diagnostic divisions_overflow_warning(Span span);
[[nodiscard]] Diagnostic invalid_key_change_warning(Span span);
[[nodiscard]] Diagnostic multirest_too_long_warning(Span span, std::uint32_t written_count);
/// The same against another limit: what is left of the tune's measures for multi-measure rests.
[[nodiscard]] Diagnostic multirest_too_long_warning(Span span, std::uint32_t written_count, std::uint32_t supported);
[[nodiscard]] Diagnostic invalid_unit_change_warning(Span span);
[[nodiscard]] Diagnostic free_meter_multirest_warning(Span span);
[[nodiscard]] Diagnostic invalid_meter_change_warning(Span span);
[[nodiscard]] Diagnostic lyric_syllable_count_warning(Span span);
[[nodiscard]] Diagnostic unterminated_tempo_quote_warning(Span span);
[[nodiscard]] Diagnostic unsupported_complex_meter_warning(Span span);
[[nodiscard]] Diagnostic inline_instruction_ignored_warning(Span span, std::string_view name);
[[nodiscard]] Diagnostic deprecated_carrier_spelling_warning(Span span, std::string_view long_name,
                                                             std::string_view code);
[[nodiscard]] Diagnostic compact_key_accidentals_ignored_warning(Span span);
[[nodiscard]] Diagnostic key_tonic_trailing_junk_ignored_warning(Span span);

[[nodiscard]] Diagnostic overlay_incomplete_measure_warning(Span span, model::Fraction filled,
                                                            model::Fraction expected);
[[nodiscard]] Diagnostic overlay_overfull_measure_warning(Span span, model::Fraction filled, model::Fraction expected);

}  // namespace orvik_core::lower::diagnostics

namespace orvik_core::lower::tie {
[[nodiscard]] diagnostic::Diagnostic unmatched_tie_warning(diagnostic::Span span);
}

namespace orvik_core::lower::tuplet {
[[nodiscard]] diagnostic::Diagnostic tuplet_too_few_notes_warning(diagnostic::Span span);
}

namespace orvik_core::lower::voice {
[[nodiscard]] diagnostic::Diagnostic crossing_slur_warning(diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic unclosed_slur_warning(diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic unmatched_slur_warning(diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic dangling_quoted_text_warning(diagnostic::Span span);
/// A decoration that no note follows, under the quoted text's code, in words that name what was written.
[[nodiscard]] diagnostic::Diagnostic dangling_decoration_warning(diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic broken_rhythm_without_right_warning(diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic broken_rhythm_overlap_warning(diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic broken_rhythm_without_left_warning(diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic chord_variable_duration_warning(diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic dangling_grace_group_warning(diagnostic::Span span);
}  // namespace orvik_core::lower::voice

namespace orvik_core::parse {
/// "abc.file.missing_k" at the given position; the note names the first tune when the file holds several.
[[nodiscard]] diagnostic::Diagnostic missing_key_diagnostic(std::size_t position, std::size_t tune_count);
/// "abc.file.no_music" over the given span.
[[nodiscard]] diagnostic::Diagnostic no_music_diagnostic(diagnostic::Span span);
}  // namespace orvik_core::parse
