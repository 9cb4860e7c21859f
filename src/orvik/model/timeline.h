// The records a voice passes through while a tune is lowered: the atoms voice lowering makes, their compact
// summaries, and the voice timeline of measures and overlays that score assembly turns into a score voice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvik/model/attachments.h"
#include "orvik/model/events.h"
#include "orvik/model/fraction.h"
#include "orvik/model/signatures.h"
#include "orvik/model/voices.h"

namespace orvik_core::model {

// ---- Atoms ----

struct AtomNote {
    std::optional<Span> accidental_span;  ///< where the accidental in effect was written
    Span span;
    char32_t letter = 'C';
    bool chord_continuation = false;  ///< set on every member of a chord after the first
    std::optional<Accidental> written_accidental;
    std::optional<Accidental> effective_accidental;
    std::int8_t octave = 4;
    Fraction duration;
    bool operator==(const AtomNote&) const = default;
};

struct AtomRest {
    bool multi_measure = false;  ///< the rest that starts a multi-measure rest
    std::uint32_t measure_count = 0;
    Span span;
    bool invisible = false;  ///< "x"
    Fraction duration;
    bool operator==(const AtomRest&) const = default;
};

/// A spacer "y" that carries attachments, or the zero-length carrier of directions written before a barline.
struct AtomSpacer {
    Span span;
    Fraction duration;
    bool operator==(const AtomSpacer&) const = default;
};

// ---- Compact summaries ----

struct EventNote {
    std::int8_t octave = 4;
    std::optional<Accidental> written_accidental;
    bool chord_continuation = false;
    std::uint32_t duration_divisions = 0;  ///< in MusicXML divisions
    char32_t letter = 'C';
    Span span;
    bool operator==(const EventNote&) const = default;
};

struct EventRest {
    bool invisible = false;
    std::uint32_t duration_divisions = 0;
    Span span;
    bool operator==(const EventRest&) const = default;
};

struct EventSpacer {
    Span span;
    bool operator==(const EventSpacer&) const = default;
};

/// A barline, or a run of barlines of one spelling with nothing between them, each `span.length() / count` bytes.
struct EventBarline {
    BarlineKind kind = BarlineKind::Regular;
    Span span;
    std::size_t count = 1;
    bool operator==(const EventBarline&) const = default;
};

/// A compact summary of one lowered event; the alternative's index is the stored tag 0 to 3. Barline and spacer
/// summaries are also the markers music-line lowering appends between timed events.
using Event = std::variant<EventNote, EventRest, EventSpacer, EventBarline>;

/// A time-bearing event as voice lowering produced it.
struct LoweredEventAtom {
    std::variant<AtomNote, AtomRest, AtomSpacer> value;

    [[nodiscard]] Fraction duration() const;
    void set_duration(Fraction duration);
    [[nodiscard]] Span span() const;
    [[nodiscard]] const AtomNote* note() const { return std::get_if<AtomNote>(&value); }
    [[nodiscard]] AtomNote* note() { return std::get_if<AtomNote>(&value); }

    /// The summary with the duration in divisions per quarter note: floor(duration * divisions * 4), at least 1
    /// and at most 4294967295. No atom is rejected.
    [[nodiscard]] Event into_event(std::uint32_t divisions) const;
    bool operator==(const LoweredEventAtom&) const = default;
};

// ---- Timelines ----

struct TimelineNote {
    std::int8_t octave = 4;
    std::optional<Accidental> written_accidental;
    std::optional<Accidental> effective_accidental;
    bool chord_continuation = false;
    char32_t letter = 'C';
    std::optional<Span> accidental_span;
    bool operator==(const TimelineNote&) const = default;
};

struct TimelineRest {
    bool invisible = false;
    bool multi_measure = false;
    std::uint32_t measure_count = 0;
    bool operator==(const TimelineRest&) const = default;
};

/// A barline on a timeline; its span is the event's.
struct TimelineBarline {
    BarlineKind kind = BarlineKind::Regular;
    bool operator==(const TimelineBarline&) const = default;
};

/// What a timeline event is; the alternative's index is the stored tag 0 to 10. A chord is still a run of notes
/// here: the first without `chord_continuation`, the others with it, all with one ordinal and one start.
using TimelineEventKind =
    std::variant<TimelineNote, TimelineRest, SpacerEvent, TimelineBarline, EndingEvent, EndingCloseEvent,
                 KeySignatureModel, MeterModel, ClefEvent, TempoModel, PartLabelEvent>;

struct VoiceTimedEvent {
    EventAttachments attachments;  ///< aligned lyrics and symbols are copied in here as well
    std::vector<AlignedLyric> lyrics;
    std::vector<AlignedSymbol> symbols;
    TimelineEventKind kind;
    Fraction start;     ///< measure-local
    Fraction duration;  ///< 0/1 for all but notes, rests and spacers
    Span span;
    std::uint64_t line = 0;       ///< the music line of a timed atom; 0 for other events
    std::uint32_t ordinal = 0;    ///< the item ordinal of a timed atom, shared by a chord's members; 0 otherwise
    bool is_lead = false;         ///< a note or a chord's first member: what lyrics align to
    bool written_joined = false;  ///< as on `TimedEvent`; a chord's first member carries it
    bool operator==(const VoiceTimedEvent&) const = default;
};

/// A voice overlay ("&") of one measure, on its own clock from the start of the measure.
struct OverlaySegment {
    std::string id;    ///< "{voice id}.overlay{n}", n counted across the voice from 1
    Span anchor_span;  ///< the "&" that opened it
    std::vector<VoiceTimedEvent> events;
    Span content_span;
    Fraction expected_duration;  ///< what it should fill
    Fraction duration;           ///< what it filled
    std::uint32_t measure_index = 0;
    bool operator==(const OverlaySegment&) const = default;
};

struct VoiceMeasureTimeline {
    std::vector<VoiceTimedEvent> events;   ///< in push order
    std::vector<OverlaySegment> overlays;  ///< in the order they were closed
    std::optional<std::string> label;      ///< from the measure-number carrier
    Span span;                             ///< the range the measure covers
    std::uint32_t index = 0;
    bool operator==(const VoiceMeasureTimeline&) const = default;
};

/// A voice before score assembly; the fields mean what they mean on `Voice`.
struct VoiceTimeline {
    VoiceId id;
    std::vector<VoiceMeasureTimeline> measures;
    std::vector<MusicXmlPartInstrumentModel> instruments;  ///< the voice's part instruments
    std::optional<KeySignatureModel> key;
    std::optional<MeterModel> meter;
    VoicePropertiesModel initial_properties;
    VoicePropertiesModel properties;
    std::optional<MidiInstrumentModel> midi;
    Span definition_span;
    std::optional<std::int16_t> midi_transpose;
    bool operator==(const VoiceTimeline&) const = default;
};

}  // namespace orvik_core::model
