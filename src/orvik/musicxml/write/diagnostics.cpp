/*
 * Builds the warnings raised when part of a score has no exact MusicXML form. The public functions
 * hold the fixed codes and texts and pass them, with the caller's span, to one local helper, which
 * assembles the diagnostic and attaches the specification reference. Nothing is recorded here: the
 * finished value goes back to the caller, so the functions share no state and can be called in any
 * order.
 */
#include "orvik/musicxml/write/diagnostics.h"

#include <fmt/format.h>

#include <string>

namespace orvik_core::musicxml::diagnostics {

namespace {

// Assembles the warning in one chain, so that each carries a reference and a note. `element` is
// the bare element name without angle brackets, because it is set into the reference title: "type"
// gives "MusicXML 4.0 `type` element".
Diagnostic warning(std::string_view code, std::string message, Span span, std::string_view element,
                   std::string_view note) {
    return Diagnostic::warning(code, std::move(message), span)
        .with_spec_reference(diagnostic::SpecReference(fmt::format("MusicXML 4.0 `{}` element", element))
                                 .with_url(musicxml_reference_url))
        .with_note(std::string(note));
}

}  // namespace

Diagnostic transpose_unsupported(Span span) {
    return warning("abc.musicxml.transpose.unsupported",
                   "Voice transpose value is not a numeric chromatic transposition", span, "transpose",
                   "The transposition text was preserved in the semantic voice properties.");
}

Diagnostic duration_non_integral(Span span) {
    return warning("abc.musicxml.duration.non_integral",
                   "Duration does not map exactly to the selected MusicXML divisions", span, "duration",
                   "The duration was truncated to a positive MusicXML duration value.");
}

// The fraction goes into the message as passed, without reducing it: 5 and 16 read "Duration
// 5/16".
Diagnostic unsupported_note_type(Span span, std::uint32_t numerator, std::uint32_t denominator) {
    return warning(
        "abc.musicxml.duration.unsupported_note_type",
        fmt::format("Duration {}/{} does not map cleanly to a supported MusicXML note type", numerator, denominator),
        span, "type", "A valid MusicXML duration was exported with a conservative quarter-note type.");
}

Diagnostic chord_variable_duration(Span span) {
    return warning("abc.musicxml.chord.variable_duration",
                   "Variable-duration chord members were exported as same-onset MusicXML chord tones", span, "chord",
                   "The following note onset follows the semantic base chord duration.");
}

Diagnostic time_modification_overflow(Span span) {
    return warning("abc.musicxml.tuplet.time_modification_overflow",
                   "Nested tuplet ratio product is too large for a supported MusicXML time-modification", span,
                   "time-modification",
                   "Tuplet notation was exported, but the oversized composite time-modification was omitted.");
}

Diagnostic grace_unsupported(Span span) {
    return warning("abc.musicxml.grace.unsupported", "Grace group has no semantic grace-note events to export", span,
                   "grace", "The following time-bearing note was exported unchanged.");
}

// Only the message carries `name`; the code stays the same whatever the decoration, so these
// warnings can be grouped by it.
Diagnostic decoration_unsupported(Span span, std::string_view name) {
    return warning("abc.musicxml.decoration.unsupported",
                   fmt::format("Decoration `{}` has no MusicXML mapping and was ignored", name), span, "direction",
                   "The decorated note was exported and timing was unchanged.");
}

}  // namespace orvik_core::musicxml::diagnostics
