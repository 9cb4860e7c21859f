/*
 * Builds the diagnostics for lowering and for two parse failures, fixing the code, wording and
 * cited ABC section of each in one place. The functions keep no state and test nothing: a caller
 * detects the condition, does the recovery the text describes, then calls the matching function
 * with the source span and receives the diagnostic by value. Two parse conditions are errors, the
 * barline policy is information, and the rest are warnings. Notes tell in the past tense what
 * lowering did, so a change to a recovery needs its wording changed here too.
 */
#include "orvik/lower/diagnostics.h"

#include <string>
#include <utility>

#include <fmt/format.h>

namespace orvik_core::lower::diagnostics {

namespace {

using syntax::music::BarlineKind;

/// `section` and `note` are constants of the library.
Diagnostic warning(std::string_view code, std::string message, Span span, std::string_view section,
                   std::string_view note) {
    // The message is an owned string and may be formatted per call, while the section and note
    // stay views of constants. Text that varies therefore belongs in the message, not in the note.
    return Diagnostic::warning(code, std::move(message), span)
        .with_spec_reference(diagnostic::abc_reference(section))
        .with_constant_note(note);
}

// String literals live for the whole program, so views of them meet the rule that `warning` sets
// for its section argument.
constexpr std::string_view field_section = "ABC 2.1 information fields";
constexpr std::string_view note_lengths_section = "ABC 2.1 section 4.3 note lengths";
constexpr std::string_view rests_section = "ABC 2.1 section 4.5 rests";

}  // namespace

// Ties and slurs share one section, so the unmatched tie warning and the slur warnings further
// down all cite through this function.
SpecReference abc_slur_reference() {
    return diagnostic::abc_reference("ABC 2.1 section 4.10 ties and slurs");
}

// Uses the same constant as the field warnings below, so a reference fetched here and one attached
// by `warning` name the same section.
SpecReference abc_field_reference() {
    return diagnostic::abc_reference(field_section);
}

// The section text is written out again in `invalid_tuplet_warning`; change both together or
// tuplet diagnostics will cite different sections.
SpecReference abc_tuplet_reference() {
    return diagnostic::abc_reference("ABC 2.1 section 4.13 tuplets");
}

Diagnostic symbol_count_warning(Span span) {
    return warning("abc.symbol.count", "Symbol line has more symbols than available notes", span,
                   "ABC 2.1 section 4.15 symbol lines", "The excess symbol was preserved but not aligned to a note.");
}

// Here the specifier itself is rejected and no ratio applies, unlike
// `tuplet_too_few_notes_warning`, where the ratio is valid and still reaches the groups that
// exist.
Diagnostic invalid_tuplet_warning(Span span) {
    return warning("abc.music.invalid_tuplet", "Tuplet specifier is outside the supported ABC range", span,
                   "ABC 2.1 section 4.13 tuplets", "The tuplet syntax was preserved and ignored during lowering.");
}

// One code covers three sources of overflow: a written length, a broken rhythm and a tuplet
// factor. The caller must leave the duration as it stood before the failing factor, since the note
// says so.
Diagnostic duration_overflow_warning(Span span) {
    return warning("abc.music.duration_overflow",
                   "Duration is too long or too finely divided to represent; its length modifier was ignored", span,
                   note_lengths_section,
                   "The note or rest kept its duration from before the overflowing length, broken rhythm or tuplet "
                   "factor.");
}

// The kind is the syntax enumeration, not the `model::BarlineKind` that the carrier readers
// return. The function yields a diagnostic for whatever kind it is given, so the caller decides
// which barlines deserve one.
Diagnostic barline_export_policy_info(Span span, BarlineKind kind) {
    std::string message;
    switch (kind) {
        case BarlineKind::Dotted:
            message = "Dotted barline is exported as a MusicXML dotted bar-style";
            break;
        case BarlineKind::Dashed:
            message = "Dashed barline is exported as a MusicXML dashed bar-style";
            break;
        case BarlineKind::Invisible:
            message = "Invisible barline is exported as a MusicXML none bar-style";
            break;
        // A kind added to the enumeration lands here with the general wording and draws no
        // missing-case warning, so give it its own case if its export needs explaining.
        default:
            message = "Barline export policy applied";
            break;
    }
    // Built directly because `warning` fixes the severity; this reports a normal export choice and
    // carries no note about a recovery.
    return Diagnostic::info("abc.musicxml.barline_policy", std::move(message), span)
        .with_spec_reference(diagnostic::abc_reference("ABC 2.1 section 4.8 repeat/bar symbols"));
}

// Rounding down means, for example, that with 4 divisions per quarter note a third of a quarter
// needs 4/3 divisions and is written as 1.
Diagnostic divisions_overflow_warning(Span span) {
    return warning("abc.music.divisions_overflow",
                   "Durations need more divisions per quarter note than MusicXML can carry; some durations were "
                   "rounded",
                   span, note_lengths_section,
                   "The divisions value was kept at the largest common value that fits, and durations it cannot "
                   "express exactly were rounded down.");
}

// The earlier key stays in force, so the caller must not overwrite its key state before the new
// value has been read successfully.
Diagnostic invalid_key_change_warning(Span span) {
    return warning("abc.field.invalid_k", "Invalid K: field value was ignored during lowering", span, field_section,
                   "Lowering continued with the previous valid key signature.");
}

// Supplies the library's own limit, `most_multirest_measures`; the overload below serves a caller
// with a different limit.
Diagnostic multirest_too_long_warning(Span span, std::uint32_t written_count) {
    return multirest_too_long_warning(span, written_count, most_multirest_measures);
}

// The limit is printed twice, as the bound and as the recovered count: 500 written with 100
// supported gives "of 500 measures exceeds the supported 100; recovered as 100". Nothing is
// clamped here, so the caller must already have lowered the rest with that same limit.
Diagnostic multirest_too_long_warning(Span span, std::uint32_t written_count, std::uint32_t supported) {
    return warning("abc.music.multirest.too_long",
                   fmt::format("Multi-measure rest of {} measures exceeds the supported {}; recovered as {}",
                               written_count, supported, supported),
                   span, rests_section, "The rest was lowered as the maximum supported number of measures.");
}

// The message names the inline form only, whereas the K: and M: warnings speak of the field in
// general.
Diagnostic invalid_unit_change_warning(Span span) {
    return warning("abc.field.invalid_l", "Invalid inline [L:..] value was ignored during lowering", span,
                   field_section, "Lowering continued with the previous unit note length.");
}

// Without a meter there is no bar length to multiply, so each measure counts as one unit note:
// `Z4` under `L:1/8` lasts 4 × 1/8 = 1/2.
Diagnostic free_meter_multirest_warning(Span span) {
    return warning("abc.music.multirest.free_meter",
                   "Multi-measure rest in free meter has no measure duration; recovered using unit note length", span,
                   rests_section, "The rest count was preserved and each measure was lowered as one unit note length.");
}

// For a value that does not read, where the previous meter goes on. A meter that reads but has no
// fixed measure length belongs to `unsupported_complex_meter_warning`, after which measures are
// built as free meter.
Diagnostic invalid_meter_change_warning(Span span) {
    return warning("abc.field.invalid_m", "Invalid M: field value was ignored during lowering", span, field_section,
                   "Lowering continued with the previous valid meter.");
}

Diagnostic lyric_syllable_count_warning(Span span) {
    return warning("abc.lyric.syllable_count", "Lyric syllable count does not match the available notes", span,
                   "ABC 2.1 section 5.1 lyrics alignment",
                   "The excess lyric token was preserved but not aligned to a note.");
}

// The tempo text survives: `Q:"Allegro` without its closing quote still yields what follows the
// opening one.
Diagnostic unterminated_tempo_quote_warning(Span span) {
    return warning("abc.field.tempo.unterminated_quote", "Unterminated quote in Q: tempo text", span, field_section,
                   "The text after the opening quote was kept; close the quote to silence this.");
}

Diagnostic unsupported_complex_meter_warning(Span span) {
    return warning("abc.music.meter.unsupported_complex",
                   "Complex meter is preserved but has no fixed measure duration yet", span, field_section,
                   "Measure construction continued as free meter until a supported meter appears.");
}

// The name is copied into the message by the formatting, so the view need only last for the call.
Diagnostic inline_instruction_ignored_warning(Span span, std::string_view name) {
    return warning("abc.field.inline_ignored", fmt::format("Inline I: instruction `{}` was ignored", name), span,
                   field_section, "The instruction field was preserved but did not change lowering state.");
}

// Skips `warning` because carriers are the library's own notation and have no ABC section to cite.
// The two names come in the order of the pair from `compact_code_for_long`; swapping them would
// recommend the long name as the replacement. With the code `dp` the advice reads `[I:ov dp …]`.
Diagnostic deprecated_carrier_spelling_warning(Span span, std::string_view long_name, std::string_view code) {
    return Diagnostic::warning("abc.lower.deprecated_carrier_spelling",
                               fmt::format("Carrier `{}` uses the deprecated long spelling; write `[I:ov {} \u2026]` "
                                           "instead. The long spelling is read until orvik 2.0.",
                                           long_name, code),
                               span)
        .with_constant_note("The carrier was read normally; only its spelling is deprecated.");
}

// Spacing decides the case: in `K:D=c` the base key D is kept and `=c` is dropped, while `K:D =c`
// is the form the note recommends.
Diagnostic compact_key_accidentals_ignored_warning(Span span) {
    return warning("abc.field.key.compact_accidentals_ignored", "No-space K: global accidentals were ignored", span,
                   field_section,
                   "The valid base key was preserved; write global accidentals separated by spaces to apply them.");
}

Diagnostic key_tonic_trailing_junk_ignored_warning(Span span) {
    return warning("abc.field.key.tonic_trailing_junk_ignored", "Characters after the K: tonic were ignored", span,
                   field_section, "The valid leading tonic was preserved and the trailing characters discarded.");
}

namespace {

// The comparison word comes from the two wrappers below and is not checked against the fractions,
// so picking the wrong wrapper would print a false sentence.
Diagnostic overlay_warning(std::string_view code, std::string_view comparison, Span span, model::Fraction filled,
                           model::Fraction expected) {
    // The fractions are printed as they are stored, without reduction here: 3/4 filled against 1/1
    // expected reads "duration 3/4 is shorter than the measure-local duration 1/1".
    return warning(
        code,
        fmt::format("Overlay voice duration {}/{} is {} than the measure-local duration {}/{}", filled.numerator,
                    filled.denominator, comparison, expected.numerator, expected.denominator),
        span, "ABC 2.1 section 7.4 voice overlay",
        "The overlay segment was preserved as a temporary measure-local voice.");
}

}  // namespace

Diagnostic overlay_incomplete_measure_warning(Span span, model::Fraction filled, model::Fraction expected) {
    return overlay_warning("abc.voice.overlay_incomplete_measure", "shorter", span, filled, expected);
}

Diagnostic overlay_overfull_measure_warning(Span span, model::Fraction filled, model::Fraction expected) {
    return overlay_warning("abc.voice.overlay_overfull_measure", "longer", span, filled, expected);
}

}  // namespace orvik_core::lower::diagnostics

namespace orvik_core::lower::tie {

// An example is `A-B`, where the pitches differ: both notes keep their own lengths instead of
// becoming one longer sound.
diagnostic::Diagnostic unmatched_tie_warning(diagnostic::Span span) {
    return diagnostic::Diagnostic::warning("abc.music.unmatched_tie", "Tie marker does not connect two matching notes",
                                           span)
        .with_spec_reference(diagnostics::abc_slur_reference())
        .with_constant_note("The tie marker was preserved and note durations were not merged.");
}

}  // namespace orvik_core::lower::tie

namespace orvik_core::lower::tuplet {

// The ratio is not rescaled to the groups found: `(3` followed by only two eighth notes gives each
// 1/8 × 2/3 = 1/12, so together they last 1/6, not the 1/4 of a full triplet.
diagnostic::Diagnostic tuplet_too_few_notes_warning(diagnostic::Span span) {
    return diagnostic::Diagnostic::warning(
               "abc.music.tuplet.too_few_notes",
               "Tuplet does not have enough following time-bearing note groups before the boundary", span)
        .with_spec_reference(diagnostics::abc_tuplet_reference())
        .with_constant_note(
            "The tuplet ratio was applied only to the available groups and was not carried across the "
            "boundary.");
}

}  // namespace orvik_core::lower::tuplet

namespace orvik_core::lower::voice {

namespace {

/// `note` is a constant of the library.
diagnostic::Diagnostic slur_warning(std::string_view code, std::string message, diagnostic::Span span,
                                    std::string_view note) {
    // The section is fixed, so a warning that cites anything but ties and slurs must go through
    // `section_warning`.
    return diagnostic::Diagnostic::warning(code, std::move(message), span)
        .with_spec_reference(diagnostics::abc_slur_reference())
        .with_constant_note(note);
}

/// `section` and `note` are constants of the library.
diagnostic::Diagnostic section_warning(std::string_view code, std::string message, diagnostic::Span span,
                                       std::string_view section, std::string_view note) {
    return diagnostic::Diagnostic::warning(code, std::move(message), span)
        .with_spec_reference(diagnostic::abc_reference(section))
        .with_constant_note(note);
}

constexpr std::string_view broken_rhythm_section = "ABC 2.1 section 4.7 broken rhythm";

}  // namespace

// Crossing slurs are still paired, so both survive; the unclosed and unmatched cases below lose
// their marker in lowering.
diagnostic::Diagnostic crossing_slur_warning(diagnostic::Span span) {
    return slur_warning("abc.music.crossing_slur", "Slur close crosses another open slur", span,
                        "The slur markers were preserved and paired by nearest compatible marker.");
}

diagnostic::Diagnostic unclosed_slur_warning(diagnostic::Span span) {
    return slur_warning("abc.music.unclosed_slur", "Slur start has no matching close slur", span,
                        "The open slur marker was preserved and skipped during lowering.");
}

diagnostic::Diagnostic unmatched_slur_warning(diagnostic::Span span) {
    return slur_warning("abc.music.unmatched_slur", "Slur end has no matching open slur", span,
                        "The unmatched slur marker was preserved and skipped during lowering.");
}

// The code string is repeated in `dangling_decoration_warning`, so a rename must touch both, and a
// filter on it catches both cases.
diagnostic::Diagnostic dangling_quoted_text_warning(diagnostic::Span span) {
    return section_warning("abc.music.dangling_quoted_text", "Quoted text has no following note to attach to", span,
                           "ABC 2.1 sections 4.18 chord symbols / 4.19 annotations",
                           "The quoted text was dropped at the end of the voice.");
}

diagnostic::Diagnostic dangling_decoration_warning(diagnostic::Span span) {
    // The code is the quoted text's, which readers of these warnings already know the case by.
    return section_warning("abc.music.dangling_quoted_text", "Decoration has no following note to attach to", span,
                           "ABC 2.1 section 4.14 decorations", "The decoration was dropped at the end of the voice.");
}

// The preceding side has already been changed when this is raised, so that note group keeps its
// altered duration although nothing balances it.
diagnostic::Diagnostic broken_rhythm_without_right_warning(diagnostic::Span span) {
    return section_warning("abc.music.broken_rhythm.missing_right",
                           "Broken rhythm marker has no following time-bearing note group", span, broken_rhythm_section,
                           "The marker was preserved after applying the preceding-side duration change.");
}

// Only one change can wait for the next group, and the later marker replaces the earlier one's
// effect on it.
diagnostic::Diagnostic broken_rhythm_overlap_warning(diagnostic::Span span) {
    return section_warning("abc.music.broken_rhythm.overlap",
                           "Broken rhythm markers overlap before the next note group", span, broken_rhythm_section,
                           "The later marker determines the following-side duration change.");
}

diagnostic::Diagnostic broken_rhythm_without_left_warning(diagnostic::Span span) {
    return section_warning("abc.music.broken_rhythm.missing_left",
                           "Broken rhythm marker has no preceding time-bearing note group", span, broken_rhythm_section,
                           "The marker was preserved and applied only to the following note group when possible.");
}

// The recovery is told in the message and the note gives advice instead. A chord such as `[C2E4]`
// keeps both lengths, with no common one forced on its members.
diagnostic::Diagnostic chord_variable_duration_warning(diagnostic::Span span) {
    return section_warning("abc.music.chord.variable_duration",
                           "Chord members have different durations; members were preserved with their own durations",
                           span, "ABC 2.1 section 4.11 chords",
                           "ABC chord members should use a consistent duration within one chord group.");
}

diagnostic::Diagnostic dangling_grace_group_warning(diagnostic::Span span) {
    return section_warning("abc.music.dangling_grace_group", "Grace group has no following note to decorate", span,
                           "ABC 2.1 section 4.12 grace notes", "The grace group was dropped at the end of the voice.");
}

}  // namespace orvik_core::lower::voice

namespace orvik_core::parse {

namespace {
constexpr std::string_view file_structure_section = "ABC 2.1 file structure";
}

// An absent field has no text to mark, so the span is empty and starts and ends at the given
// position.
diagnostic::Diagnostic missing_key_diagnostic(std::size_t position, std::size_t tune_count) {
    auto missing = diagnostic::Diagnostic::error("abc.file.missing_k", "ABC source is missing a K: field",
                                                 diagnostic::Span{position, position})
                       .with_spec_reference(diagnostic::abc_reference(file_structure_section));
    // A count of 0 or 1 leaves the error bare; from 2 upwards the note explains that a K: in a
    // later tune does not help the first.
    if (tune_count >= 2) {
        // The local is a named value, so the move hands its contents to the builder call; it must
        // not be read afterwards, which the immediate return ensures.
        return std::move(missing).with_constant_note(
            "This file holds multiple tunes; orvik processes only the first, which has no K: field. Separate tunes "
            "with a blank line.");
    }
    return missing;
}

// Unlike the missing key, this takes a span from the caller, who chooses how much of the source to
// mark.
diagnostic::Diagnostic no_music_diagnostic(diagnostic::Span span) {
    return diagnostic::Diagnostic::error("abc.file.no_music", "ABC source does not contain body music", span)
        .with_spec_reference(diagnostic::abc_reference(file_structure_section));
}

}  // namespace orvik_core::parse
