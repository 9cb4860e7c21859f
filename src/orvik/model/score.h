// The notation library's score: the one in-memory form of a tune that the ABC side produces and consumes and that
// the MusicXML side reads and builds. Plain data in an ownership tree; a finished score is never changed and may
// be read from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvik/model/attachments.h"
#include "orvik/model/events.h"
#include "orvik/model/fraction.h"
#include "orvik/model/signatures.h"
#include "orvik/model/timeline.h"
#include "orvik/model/voices.h"
#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/spanned.h"

namespace orvik_core::model {

using diagnostic::Diagnostic;
using diagnostic::Span;
using parse::field::ScoreTokenKind;
using parse::field::SpannedText;

struct TextLine {
    std::string text;
    Span span;
    bool operator==(const TextLine&) const = default;
};

/// One token of a %%score value: an opening or closing bracket (with its character), "|", ",", "*" or a voice id.
struct ScoreDirectiveTokenModel {
    ScoreTokenKind token = ScoreTokenKind::Word;
    char bracket = 0;  ///< `Open` and `Close` only
    std::string word;  ///< `Word` only
    Span span;
    bool operator==(const ScoreDirectiveTokenModel&) const = default;
};

/// One %%score directive (or its I: and %%staves forms).
struct ScoreDirectiveModel {
    std::string text;  ///< the value as written
    Span span;         ///< of the value
    std::vector<ScoreDirectiveTokenModel> tokens;
    Span directive_span;  ///< the whole directive line
    bool operator==(const ScoreDirectiveModel&) const = default;
};

/// A stylesheet directive kept so that it can be written back unchanged; a carrier fact.
struct PreservedDirective {
    std::string name;
    Span name_span;
    std::string text;
    Span text_span;
    Span directive_span;
    bool operator==(const PreservedDirective&) const = default;
};

struct ScoreMetadata {
    SpannedText reference;  ///< the X: value; empty text and span without one
    std::vector<TextLine> composers;
    std::vector<ScoreDirectiveModel> score_directives;
    std::vector<PreservedDirective> preserved_directives;  ///< a carrier fact
    std::vector<TextLine> words;                           ///< the W: lines
    std::optional<SpannedText> title;                      ///< decoded
    std::vector<TextLine> subtitles;                       ///< the header's later T: fields, decoded
    std::optional<SpannedText> tempo_text;                 ///< the raw value of the last header Q: field
    std::optional<MeterModel> meter;
    std::optional<KeySignatureModel> key;
    std::optional<TempoModel> tempo;  ///< read from `tempo_text`
    Span span;
    bool operator==(const ScoreMetadata&) const = default;
};

/// One measure of a voice: its structure. Its events are in the voice's `events`.
struct Measure {
    MeasureId measure;
    /// The number text MusicXML or the measure-number carrier gave; written back only when it differs from the
    /// measure's number. A carrier fact.
    std::optional<std::string> label;
    std::vector<MeasureBarline> barlines;
    std::vector<RepeatEndingModel> endings;             ///< variant endings that start here
    std::vector<RepeatEndingCloseModel> ending_closes;  ///< a carrier fact
    std::vector<OverlaySegment> overlays;               ///< in the order they were closed
    std::optional<std::uint32_t> multi_rest;            ///< measure count of a multi-measure rest that starts here
    Span span;
    Fraction filled;  ///< the latest end of the measure's notes and rests; 0/1 without any
    /// The duration of the rest that fills the whole measure (ABC "Z" or "X", MusicXML `<rest measure="yes">`).
    std::optional<Fraction> measure_rest;
    /// A full measure under the tune's header meter, the same for every measure of the score; absent in free
    /// meter or without a meter.
    std::optional<Fraction> expected;
    bool pickup = false;    ///< index 0, shorter than expected, not empty
    bool complete = false;  ///< `filled` equals `expected`, or nothing is expected
    bool operator==(const Measure&) const = default;
};

/// The staff a voice is drawn on.
struct StaffRef {
    std::uint32_t number = 1;
    Span span;
    bool operator==(const StaffRef&) const = default;
};

struct Voice {
    VoiceId id;
    /// The voice's own initial key (the initial-key carrier, or a MusicXML part key); absent when the voice starts
    /// in the score's key. Key changes are events.
    std::optional<KeySignatureModel> key;
    /// The voice's own initial meter, likewise; meter changes are events.
    std::optional<MeterModel> meter;
    VoicePropertiesModel initial_properties;  ///< of the voice's first definition
    /// After every later V: field was merged in: written back on the V: line, and the ones that name the part.
    VoicePropertiesModel properties;
    std::vector<Measure> measures;   ///< a measure's index is its position here
    std::vector<TimedEvent> events;  ///< all of them, measure after measure
    std::optional<MidiInstrumentModel> midi;
    StaffRef staff;
    Span definition_span;                        ///< where the voice was last defined
    std::optional<std::int16_t> midi_transpose;  ///< semitones
    bool operator==(const Voice&) const = default;
};

struct Staff {
    std::vector<VoiceId> voices;  ///< each names a voice of the same part
    Span span;
    std::uint32_t number = 1;  ///< from 1 within the part
    bool operator==(const Staff&) const = default;
};

struct Part {
    std::string id;  ///< "P1", "P2", ... in score order
    Span span;
    std::optional<SpannedText> name;
    std::vector<MusicXmlPartInstrumentModel> instruments;  ///< ids unique; a carrier fact
    std::vector<Staff> staves;
    std::vector<Voice> voices;  ///< staff by staff
    bool operator==(const Part&) const = default;
};

struct Score {
    ScoreMetadata metadata;
    std::vector<Part> parts;
    std::vector<Diagnostic> diagnostics;  ///< produced while the score was built
    Span span;                            ///< of the tune; (0, 0) when read from MusicXML
    /// MusicXML divisions per quarter note: computed by lowering (at least 8), or the first `<divisions>` read.
    std::uint32_t divisions = 1;
    bool operator==(const Score&) const = default;
};

}  // namespace orvik_core::model
