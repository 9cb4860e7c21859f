// The events of a voice: notes, chords, rests and spacers with exact measure-local times, and the barlines,
// endings and inline changes between them.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvik/model/attachments.h"
#include "orvik/model/fraction.h"
#include "orvik/model/signatures.h"
#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/music.h"

namespace orvik_core::model {

using diagnostic::Span;

/// The barline kind byte shared with the syntax: 0 plain to 10 liberal. Kind 8, dashed, exists only through the
/// barline-style carrier.
using BarlineKind = syntax::music::BarlineKind;

/// A measure's position in its voice (from 0) and its default number (index + 1, saturating).
struct MeasureId {
    std::uint32_t index = 0;
    std::uint32_t number = 1;

    [[nodiscard]] static MeasureId at(std::uint32_t index) {
        return MeasureId{index, index == Fraction::saturated ? index : index + 1};
    }
    bool operator==(const MeasureId&) const = default;
    auto operator<=>(const MeasureId&) const = default;
};

struct MeasureBarline {
    Span span;
    BarlineKind kind = BarlineKind::Regular;
    bool operator==(const MeasureBarline&) const = default;
};

struct EndingNumberPart {
    std::uint32_t number = 0;
    bool operator==(const EndingNumberPart&) const = default;
};
struct EndingRangePart {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const EndingRangePart&) const = default;
};
struct EndingTextPart {
    std::string text;
    bool operator==(const EndingTextPart&) const = default;
};
/// One pass of a variant ending: a number, a range or a quoted text.
using RepeatEndingPartModel = std::variant<EndingNumberPart, EndingRangePart, EndingTextPart>;

/// A variant ending that starts at a barline.
struct RepeatEndingModel {
    std::vector<RepeatEndingPartModel> parts;
    Span span;
    bool operator==(const RepeatEndingModel&) const = default;
};

enum class EndingCloseType : std::uint8_t { Stop = 0, Discontinue = 1 };  ///< written "s" and "d"
enum class EndingSide : std::uint8_t { Left = 0, Right = 1 };             ///< written "l" and "r"

/// How a MusicXML volta ends, as the ending-close carrier states it; a carrier fact.
struct RepeatEndingCloseModel {
    std::vector<RepeatEndingPartModel> parts;
    Span span;
    EndingCloseType close = EndingCloseType::Stop;
    EndingSide side = EndingSide::Right;
    bool operator==(const RepeatEndingCloseModel&) const = default;
};

// ---- Event kinds ----

struct NoteEvent {
    std::optional<WrittenAccidental> written_accidental;
    Span span;
    char32_t letter = 'C';  ///< upper case
    /// Semitones of the accidental in effect: the written one, else the measure's or the key's.
    std::int8_t alter = 0;
    std::int8_t octave = 4;           ///< middle C's octave is 4
    bool chord_continuation = false;  ///< sounded with the previous note: MusicXML `<chord/>`
    bool operator==(const NoteEvent&) const = default;
};

struct ChordMemberEvent {
    EventAttachments attachments;  ///< the member's own decorations, ties and slurs
    Span span;
    char32_t letter = 'C';
    std::int8_t alter = 0;
    std::int8_t octave = 4;
    std::optional<WrittenAccidental> written_accidental;
    Fraction duration;  ///< members may differ in duration
    bool operator==(const ChordMemberEvent&) const = default;
};

struct ChordEvent {
    std::vector<ChordMemberEvent> members;  ///< in written order
    Span span;
    bool operator==(const ChordEvent&) const = default;
};

struct RestEvent {
    bool invisible = false;  ///< "x" rather than "z"
    bool operator==(const RestEvent&) const = default;
};

/// The ABC spacer "y": it only carries attachments.
struct SpacerEvent {
    bool operator==(const SpacerEvent&) const = default;
};

struct EndingEvent {
    std::vector<RepeatEndingPartModel> parts;
    bool operator==(const EndingEvent&) const = default;
};

/// A carrier fact.
struct EndingCloseEvent {
    std::vector<RepeatEndingPartModel> parts;
    EndingCloseType close = EndingCloseType::Stop;
    EndingSide side = EndingSide::Right;
    bool operator==(const EndingCloseEvent&) const = default;
};

/// A clef change. `pre_back` and `back` are the clef cursor of the clef-cursor carrier (a carrier fact): with
/// `back` present the MusicXML writer backs up by `back`, writes the clef and moves forward by `back` again. A
/// clef changed by a V: or K: field has neither.
struct ClefEvent {
    std::string clef;  ///< as written
    Span span;
    std::optional<Fraction> pre_back;
    std::optional<Fraction> back;
    bool operator==(const ClefEvent&) const = default;
};

/// The label of an inline P: field.
struct PartLabelEvent {
    std::string text;
    bool operator==(const PartLabelEvent&) const = default;
};

/// What an event is; the alternative's index is the stored tag 0 to 11.
using TimedEventKind =
    std::variant<NoteEvent, ChordEvent, RestEvent, SpacerEvent, MeasureBarline, EndingEvent, EndingCloseEvent,
                 KeySignatureModel, MeterModel, ClefEvent, TempoModel, PartLabelEvent>;

struct TimedEvent {
    EventAttachments attachments;
    TimedEventKind kind;
    MeasureId measure;
    Fraction start;     ///< from the beginning of the event's measure
    Fraction duration;  ///< 0/1 for every kind but note, chord, rest and spacer
    Span span;
    /// A note, chord or rest written right after the one before it in its measure, with no space between: ABC
    /// beams notes written together and breaks the beam at a space.
    bool written_joined = false;
    bool operator==(const TimedEvent&) const = default;
};

}  // namespace orvik_core::model
