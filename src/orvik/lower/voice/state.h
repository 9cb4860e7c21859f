// The lowering state of one voice: its events in source order, the accidental memory of the current measure, and
// the constructs that wait for later items (ties, slurs, tuplets, broken rhythm, grace groups, texts and carrier
// facts). The music-line lowering feeds it item by item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvik/lower/accidental.h"
#include "orvik/model/attachments.h"
#include "orvik/model/events.h"
#include "orvik/model/fraction.h"
#include "orvik/model/signatures.h"
#include "orvik/model/timeline.h"
#include "orvik/model/voices.h"
#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/music.h"

namespace orvik_core::lower::voice {

using diagnostic::Diagnostic;
using diagnostic::Span;
using model::Fraction;
namespace music = syntax::music;

/// A time-bearing event with everything attached to it.
struct TimedEvent {
    model::LoweredEventAtom atom;
    model::EventAttachments attachments;
    std::uint64_t line = 0;     ///< the music line it came from
    std::uint32_t ordinal = 0;  ///< the item ordinal, shared by a chord's members
    bool is_lead = false;       ///< a note or a chord's first member
};

/// A barline or a bare spacer between timed events.
struct Marker {
    model::Event event;
};
struct OverlayStart {
    Span span;
};
struct VariantEndingStart {
    std::vector<music::VariantEndingPart> parts;
    Span span;
    bool after_barline = false;
};
struct EndingCloseChange {
    model::RepeatEndingCloseModel close;
};
struct KeyChange {
    model::KeySignatureModel key;
};
struct MeterChange {
    model::MeterModel meter;
};
struct ClefChange {
    model::ClefEvent clef;
};
struct TempoChange {
    model::TempoModel tempo;
};
struct PartLabel {
    std::string text;
    Span span;
};
/// The current measure's number text, from the measure-number carrier.
struct MeasureLabel {
    std::string text;
};

/// One entry of a voice's events, in source order.
struct LoweredEvent {
    std::variant<TimedEvent, Marker, OverlayStart, VariantEndingStart, EndingCloseChange, KeyChange, MeterChange,
                 ClefChange, TempoChange, PartLabel, MeasureLabel>
        form;

    [[nodiscard]] TimedEvent* timed() { return std::get_if<TimedEvent>(&form); }
    [[nodiscard]] const TimedEvent* timed() const { return std::get_if<TimedEvent>(&form); }
    /// The note atom of a timed event, or null.
    [[nodiscard]] const model::AtomNote* note() const;
};

/// One entry of a time group: an atom with its lead flag and attachments.
struct TimeGroupEntry {
    model::LoweredEventAtom atom;
    bool is_lead = false;
    model::EventAttachments attachments;
};

/// An opened slur with its identifier.
struct OpenSlur {
    Span span;
    bool dotted = false;
    std::uint32_t id = 0;
};

/// A slur close waiting for a pending grace group.
struct PendingGraceSlurStop {
    Span span;
    bool dotted = false;
    std::uint32_t id = 0;
};

struct PendingTie {
    char32_t letter = 'C';
    std::int8_t octave = 4;
    Span tie_span;
    bool dotted = false;
    std::size_t source = 0;  ///< the tied note's event
};

struct PendingBrokenRhythm {
    std::vector<std::size_t> preceding;  ///< the time group before the marker
    Span span;
    Fraction preceding_factor;
    Fraction following_factor;
};

struct ActiveTuplet {
    std::vector<std::vector<std::size_t>> groups;  ///< the time groups recorded so far
    Span span;
    Fraction factor;  ///< q/p
    std::uint32_t id = 0;
    std::uint32_t remaining = 0;  ///< time groups still to record
    std::uint32_t p = 0;
    std::uint32_t q = 0;
};

struct PendingGraceGroup {
    music::GraceGroupSyntax group;
    Span span;
    bool spaced = false;       ///< at least one character separates it from the previous item of its line
    bool after_grace = false;  ///< the after-grace carrier came before it
};

struct PendingXvoiceSlur {
    std::uint32_t id = 0;
    model::SlurRole role = model::SlurRole::Start;
    Span span;
};

/// The state of one voice while its tune is lowered.
class LoweringState {
  public:
    LoweringState(std::string voice_id, Span voice_span, model::VoicePropertiesModel properties,
                  std::uint32_t unit_numerator, std::uint32_t unit_denominator,
                  const std::optional<parse::field::KeySignature>& key, std::optional<Fraction> measure_length,
                  bool compound_meter);

    // ---- Time groups ----
    void push_note_group(const music::NoteSyntax& note, std::uint64_t line, std::uint32_t ordinal);
    void push_rest_group(const music::RestSyntax& rest, std::uint64_t line, std::uint32_t ordinal);
    void push_chord_group(const music::ChordSyntax& chord, std::uint64_t line, std::uint32_t ordinal);
    struct ChordLead;
    /// Each member's length times the chord's, none where it does not fit; members of unequal length are reported.
    std::vector<std::optional<Fraction>> chord_member_lengths(const music::ChordSyntax& chord);
    /// Takes what the chord's first member is to carry.
    ChordLead take_chord_lead(const music::ChordSyntax& chord);
    void give_chord_lead(model::EventAttachments& attachments, ChordLead& lead);
    model::AtomNote chord_member_atom(const music::ChordMemberSyntax& member,
                                      const std::optional<Fraction>& combined_length, bool continuation);
    /// The members' slurs and ties, once the chord's events stand.
    void apply_chord_member_curves(const music::ChordSyntax& chord);
    void push_time_group(std::vector<TimeGroupEntry> group, std::uint64_t line, std::uint32_t ordinal);

    // ---- Accidentals ----
    /// The accidental in effect for a pitch (none when there is none) and where it was written; a written one
    /// enters the measure memory.
    std::pair<std::optional<model::Accidental>, std::optional<Span>> effective_accidental(
        char32_t letter, std::int8_t octave, std::optional<model::Accidental> written,
        std::optional<Span> written_span);
    void reset_measure_accidentals_at_barline();
    void set_key(const std::optional<parse::field::KeySignature>& key);

    // ---- Attachments ----
    [[nodiscard]] model::EventAttachments take_timed_attachments(const music::AttachmentBundle& bundle);
    [[nodiscard]] model::EventAttachments attachment_bundle_model(const music::AttachmentBundle& bundle);

    // ---- Ties, slurs, tuplets, broken rhythm ----
    void apply_tie(const music::TieSyntax& tie);
    void register_pending_tie(std::size_t index, const music::TieSyntax& tie);
    void finish_pending_tie_at_boundary();
    void apply_slur(const music::SlurSyntax& slur);
    void apply_broken_rhythm(const music::BrokenRhythmSyntax& marker);
    void finish_pending_broken_at_boundary();
    void start_tuplet(const music::TupletSyntax& tuplet);
    void finish_open_tuplets_at_boundary();
    void push_musicxml_tuplet(std::uint32_t number, std::uint32_t actual, std::uint32_t normal, model::TupletRole role,
                              Span span);

    // ---- Grace groups, barline directions, the end of the voice ----
    [[nodiscard]] std::vector<model::GraceGroupAttachment> take_pending_grace_group_attachments();
    [[nodiscard]] model::GraceGroupAttachment grace_group_attachment_model(const music::GraceGroupSyntax& group);
    [[nodiscard]] model::GraceNoteEvent grace_note_event_model(const music::NoteSyntax& note);
    bool attach_pending_grace_groups_to_previous_note();
    bool attach_pending_grace_groups_to_previous_note_if_measure_complete();
    void flush_pending_barline_directions(std::uint64_t line, std::uint32_t ordinal, Span barline_span,
                                          music::BarlineKind kind);
    void finish_open_constructs();

    // ---- Fields read and written by the music-line lowering ----
    model::VoiceId voice_id;
    std::vector<LoweredEvent> events;
    std::vector<std::vector<std::size_t>> time_groups;
    diagnostic::BoundedDiagnostics diagnostics;
    std::vector<ActiveTuplet> active_tuplets;
    std::vector<accidental::KeyAccidentalPolicy> key_policy;
    std::vector<accidental::MeasureAccidental> measure_accidentals;
    std::vector<PendingTie> pending_ties;
    std::vector<OpenSlur> pending_slur_starts;
    std::vector<OpenSlur> open_slurs;  ///< a stack, top last
    std::vector<PendingGraceSlurStop> pending_grace_slur_stops;
    std::vector<PendingGraceGroup> pending_grace_groups;
    std::vector<model::TextAttachment> pending_chord_symbols;
    std::vector<music::QuotedTextSyntax> pending_annotations;
    std::vector<model::DecorationAttachment> pending_decorations;
    std::vector<std::uint32_t> pending_lyric_extends;
    std::vector<model::AlignedLyric> pending_lyric_duplicates;
    std::vector<model::TupletAttachment> pending_tuplet_marks;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> musicxml_tuplet_ids;  ///< (carrier number, tuplet id)
    std::vector<PendingXvoiceSlur> pending_xvoice_slurs;
    model::VoicePropertiesModel initial_properties;
    model::VoicePropertiesModel properties;
    std::optional<model::KeySignatureModel> key_model;  ///< the voice's own initial key, from a carrier
    std::optional<model::MeterModel> meter_model;       ///< the voice's own initial meter, from a carrier
    std::optional<PendingBrokenRhythm> pending_broken;
    std::optional<parse::field::KeySignature> key;
    std::optional<parse::field::SpannedText> pending_note_instrument;
    std::optional<std::string> pending_meter_fact;  ///< a time-symbol name for the next meter change
    std::optional<model::HarmonyKindText> pending_harmony_kind;
    Span definition_span;
    Fraction unit_length;
    std::optional<Fraction> measure_length;
    std::optional<Fraction> pending_backup;
    std::uint32_t next_tie_id = 1;
    std::uint32_t next_slur_id = 1;
    std::uint32_t next_tuplet_id = 1;
    bool compound_meter = false;
    bool last_group_open = false;
    bool pending_forward = false;
    bool pending_after_grace = false;
    bool meter_restated = false;
    bool key_restated = false;
    std::optional<model::Placement> pending_decoration_placement;
    std::optional<model::BarlineKind> pending_barline_style;
    /// The texts of the voice's last key-change and meter-change events.
    std::optional<std::string> last_key_change_text;
    std::optional<std::string> last_meter_change_text;

  private:
    [[nodiscard]] Span fallback_span() const;
    [[nodiscard]] std::int8_t written_octave(const music::NoteSyntax& note) const;
    [[nodiscard]] std::int8_t sounding_octave(std::int8_t written) const;
    [[nodiscard]] Fraction note_duration(const syntax::Boxed<music::LengthSyntax>& length, Span span);
    [[nodiscard]] model::TextAttachment annotation_attachment_model(const music::QuotedTextSyntax& text) const;
    [[nodiscard]] model::DecorationAttachment decoration_attachment_model(const music::DecorationSyntax& decoration);
    void move_pending_note_facts(model::EventAttachments& attachments);
    void move_pending_event_facts(model::EventAttachments& attachments);
    void apply_broken_preceding_side(const PendingBrokenRhythm& broken);
    void record_tuplet_group(const std::vector<std::size_t>& group);
    void attach_slur_starts(const std::vector<std::size_t>& group);
    void finish_pending_tie_if_possible(const std::vector<std::size_t>& group);
    void remove_carried(char32_t letter, std::int8_t octave);
    void apply_member_slur(std::size_t event, const music::SlurSyntax& slur);
    std::optional<OpenSlur> pair_slur_close(const music::SlurSyntax& close);
    [[nodiscard]] std::uint32_t take_slur_id();
    [[nodiscard]] std::optional<std::size_t> most_recent_timed() const { return last_timed_; }
    [[nodiscard]] std::size_t first_member_of_chord(std::size_t index) const;
    bool append_after_graces(std::size_t target);
    void append_timed(TimedEvent event);
    void settle_after_grace_prefix();

    std::optional<std::size_t> last_timed_;  ///< the latest note, rest or spacer event
    std::optional<std::size_t> last_note_;   ///< the latest note event
    /// True when the first grace group of `bundle` went to the note before (the after-grace carrier was
    /// pending): the item's own attachments are then the rest, written to `rest`.
    [[nodiscard]] bool split_after_grace(const music::AttachmentBundle& bundle, music::AttachmentBundle& rest);
};

/// The octave shift of a clef name: "-15" -2, "+15" 2, "-8" -1, "+8" 1 (the first found in that order), else 0.
[[nodiscard]] std::int8_t clef_octave_shift(std::string_view clef);
/// The octave= property as a number clamped to -9..9; 0 when absent or malformed.
[[nodiscard]] int voice_octave_param(const model::VoicePropertiesModel& properties);
/// Octave shift of a voice from octave=, its clef's suffix and middle=, clamped to -12..12.
[[nodiscard]] int voice_octave_shift(const model::VoicePropertiesModel& properties);

}  // namespace orvik_core::lower::voice
