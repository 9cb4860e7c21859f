/*
 * Feeds one written note into a running hash as a fixed sequence of fields, so the digest depends
 * on the order and byte codes used here as much as on the note itself. The entry function walks
 * the note's fields and passes the role, ornaments and arpeggiations to local helpers that append
 * to the same hasher, the only state they share. Each list is preceded by its size, and each
 * variant encoded here has a code byte ahead of its own fields, so neighbouring data cannot run
 * together. Reordering writes, renumbering a code or changing a width changes the digests of
 * unchanged scores.
 */
#include "stavel/performance/fingerprint/source_note_encoder.h"

#include "base/overloaded.h"
#include "stavel/performance/fingerprint/field_encoders.h"

namespace stavel_performance::fingerprint {

namespace notation = stavel_model::notation;
namespace score = stavel_model::score;

namespace {

// These values go into the hashed stream, so renumbering one changes the digest of every note with
// that role. A new role needs a value not used here.
constexpr std::uint8_t kRoleRegular = 0;
constexpr std::uint8_t kRoleCue = 1;
constexpr std::uint8_t kRoleGrace = 2;
constexpr std::uint8_t kRoleGraceCue = 3;

/// The articulation flags a performed note derives from the same marks.
struct ArticulationFlags {
    // The three flags are independent: a note with a staccato and an accent has both `detached`
    // and `accented` set.
    bool detached = false;
    bool accented = false;
    bool sustained = false;
};

// Folds the marks into flags that are set but never cleared, so neither the order of the marks nor
// a repeated mark matters. Staccato plus tenuto gives detached and sustained, with accented left
// false. The generic last handler accepts every other kind without setting a flag, so a kind newly
// added to the model compiles here unnoticed.
ArticulationFlags articulation_flags(const score::Note& note) {
    ArticulationFlags flags;
    for (const notation::ArticulationMark& mark : note.articulations) {
        std::visit(base::overloaded{
                       [&](const notation::articulation::Staccato&) { flags.detached = true; },
                       [&](const notation::articulation::DetachedLegato&) { flags.detached = true; },
                       [&](const notation::articulation::Staccatissimo&) { flags.detached = true; },
                       [&](const notation::articulation::Spiccato&) { flags.detached = true; },
                       [&](const notation::articulation::Accent&) { flags.accented = true; },
                       [&](const notation::articulation::SoftAccent&) { flags.accented = true; },
                       [&](const notation::articulation::StrongAccent&) { flags.accented = true; },
                       [&](const notation::articulation::Tenuto&) { flags.sustained = true; },
                       [](const auto&) {},
                   },
                   mark.kind);
    }
    return flags;
}

// The two steal times have the same type and carry no label, so only their position in the stream
// tells them apart.
void encode_grace(Sha256& hasher, const score::GraceSpec& grace) {
    encode_option_bool(hasher, grace.slash);
    encode_option_ratio(hasher, grace.steal_time_previous);
    encode_option_ratio(hasher, grace.steal_time_following);
    encode_option_ratio(hasher, grace.make_time);
}

// There is no generic handler here, unlike in `articulation_flags`: a new note kind does not
// compile until it is given a role code.
void encode_role(Sha256& hasher, const score::NoteKind& kind) {
    std::visit(base::overloaded{
                   [&](const score::note_kind::Regular&) { write_u8(hasher, kRoleRegular); },
                   [&](const score::note_kind::Cue&) { write_u8(hasher, kRoleCue); },
                   [&](const score::note_kind::Grace& grace) {
                       // The role code comes before the grace details, so a grace note and a grace
                       // cue with equal timing still differ.
                       write_u8(hasher, kRoleGrace);
                       encode_grace(hasher, grace.grace);
                   },
                   [&](const score::note_kind::GraceCue& grace) {
                       write_u8(hasher, kRoleGraceCue);
                       encode_grace(hasher, grace.grace);
                   },
               },
               kind);
}

/// The written tie state as one byte: bit 0 a start, bit 1 a stop.
std::uint8_t tie_phase(const score::TieFlags& ties) {
    // A note that ends one tie and starts the next gives 1 | 2 = 3; an untied note gives 0.
    return static_cast<std::uint8_t>((ties.start ? 1 : 0) | (ties.stop ? 2 : 0));
}

/// Ornament kinds by name: trill 0, turn 1, mordent 2, shake 3, tremolo 4, schleifer 5, wavy line 6.
void encode_ornament_kind(Sha256& hasher, const notation::OrnamentKind& kind) {
    // The code decides which fields follow: none for a trill mark, two for a turn, four for a
    // mordent. Kinds without fields of their own still need distinct codes, or a shake and a
    // schleifer would hash alike.
    std::visit(base::overloaded{
                   [&](const notation::ornament::TrillMark&) { write_u8(hasher, 0); },
                   [&](const notation::ornament::Turn& turn) {
                       write_u8(hasher, 1);
                       // The enumerator's numeric value is hashed, so reordering the enum in the
                       // model changes digests just as renumbering a code here would.
                       write_u8(hasher, static_cast<std::uint8_t>(turn.turn));
                       write_bool(hasher, turn.slash);
                   },
                   [&](const notation::ornament::Mordent& mordent) {
                       write_u8(hasher, 2);
                       write_bool(hasher, mordent.inverted);
                       write_bool(hasher, mordent.is_long);
                       encode_option_placement(hasher, mordent.approach);
                       encode_option_placement(hasher, mordent.departure);
                   },
                   [&](const notation::ornament::Shake&) { write_u8(hasher, 3); },
                   [&](const notation::ornament::Tremolo& tremolo) {
                       write_u8(hasher, 4);
                       write_u8(hasher, static_cast<std::uint8_t>(tremolo.tremolo_type));
                       write_u8(hasher, tremolo.marks);
                   },
                   [&](const notation::ornament::Schleifer&) { write_u8(hasher, 5); },
                   [&](const notation::ornament::WavyLine& wavy) {
                       write_u8(hasher, 6);
                       write_u8(hasher, static_cast<std::uint8_t>(wavy.phase));
                       write_u8(hasher, wavy.number);
                   },
               },
               kind);
}

// Keeps absence apart from an enumerator whose value is 0: an empty optional stays empty, while a
// present 0 becomes an optional holding 0. The cast keeps the low eight bits, so enumerators must
// stay within 0 to 255 to remain distinct.
template <class Enum>
std::optional<std::uint8_t> code_of(const std::optional<Enum>& value) {
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

// The trill sound fields are written for every ornament kind, not just for trills, so the layout
// after the kind is the same for all of them.
void encode_ornament(Sha256& hasher, const notation::OrnamentMark& ornament) {
    encode_ornament_kind(hasher, ornament.kind);
    const notation::TrillSound& sound = ornament.trill_sound;
    encode_option_u8(hasher, code_of(sound.start_note));
    encode_option_u8(hasher, code_of(sound.trill_step));
    encode_option_u8(hasher, code_of(sound.two_note_turn));
    encode_option_bool(hasher, sound.accelerate);
    encode_option_ratio(hasher, sound.beats);
    encode_option_ratio(hasher, sound.second_beat);
    encode_option_ratio(hasher, sound.last_beat);
    write_u8(hasher, ornament.in_chord ? 1 : 0);
    // The count marks where this list ends; without it, the bytes of a last accidental could pass
    // for the start of the next ornament.
    write_count(hasher, ornament.accidental_marks.size());
    for (const notation::OrnamentAccidentalMark& accidental : ornament.accidental_marks) {
        write_u8(hasher, static_cast<std::uint8_t>(accidental.accidental));
        encode_option_placement(hasher, accidental.placement);
    }
}

void encode_arpeggiation(Sha256& hasher, const notation::ArpeggiationMark& mark) {
    write_u8(hasher, mark.number);
    std::visit(base::overloaded{
                   [&](const notation::arpeggiation::Arpeggiate&) { write_u8(hasher, 0); },
                   [&](const notation::arpeggiation::ArpeggiateUp&) { write_u8(hasher, 1); },
                   [&](const notation::arpeggiation::ArpeggiateDown&) { write_u8(hasher, 2); },
                   [&](const notation::arpeggiation::NonArpeggiate& bracket) {
                       // Of the four kinds only this one carries a further field, the endpoint,
                       // which code 3 announces.
                       write_u8(hasher, 3);
                       write_u8(hasher, static_cast<std::uint8_t>(bracket.endpoint));
                   },
               },
               mark.kind);
    write_u8(hasher, mark.in_chord ? 1 : 0);
}

}  // namespace

// Lists are hashed in stored order, so two notes with the same marks in a different order get
// different digests.
void encode_source_note(Sha256& hasher, const score::Note& note) {
    // The flag is written even when there is no pitch, so absence leaves its own trace in the
    // stream. Pitch and unpitched data are tested separately; nothing here assumes that exactly
    // one of them is present.
    write_flag(hasher, note.pitch.has_value());
    if (note.pitch) {
        write_u8(hasher, static_cast<std::uint8_t>(note.pitch->step));
        write_ratio(hasher, note.pitch->alter);
        write_i32(hasher, note.pitch->octave);
    }
    write_flag(hasher, note.unpitched.has_value());
    if (note.unpitched) {
        write_option_text(hasher, note.unpitched->instrument_id);
        encode_option_u8(hasher, note.unpitched->midi_unpitched);
    }
    // The written value and the duration are both hashed, so notes that agree in one and differ in
    // the other stay distinct.
    write_ratio(hasher, note.written.ratio());
    write_ratio(hasher, note.duration);
    encode_role(hasher, note.kind);
    write_u8(hasher, tie_phase(note.ties));

    const stavel_model::playback::NotePlayback& playback = note.playback;
    write_count(hasher, playback.instruments.size());
    for (const std::string& instrument : playback.instruments) {
        write_text(hasher, instrument);
    }
    encode_option_ratio(hasher, playback.attack);
    encode_option_ratio(hasher, playback.release);
    encode_option_ratio(hasher, playback.dynamics);
    encode_option_ratio(hasher, playback.end_dynamics);
    encode_option_bool(hasher, playback.pizzicato);
    write_option_text(hasher, playback.time_only);
    // These ties come from the playback data and are hashed apart from the written tie state
    // above; a change to either one changes the digest.
    write_count(hasher, playback.ties.size());
    for (const stavel_model::playback::PlaybackTie& tie : playback.ties) {
        write_u8(hasher, static_cast<std::uint8_t>(tie.tie_type));
        write_option_text(hasher, tie.time_only);
    }
    write_count(hasher, playback.plays.size());
    for (const stavel_model::playback::PlayDirective& play : playback.plays) {
        encode_play_directive(hasher, play);
    }

    // The flags are hashed next to the marks they come from. Moving an articulation kind to
    // another flag in `articulation_flags` therefore changes digests even though the list below
    // stays the same.
    const ArticulationFlags flags = articulation_flags(note);
    write_bool(hasher, flags.detached);
    write_bool(hasher, flags.accented);
    write_bool(hasher, flags.sustained);

    write_count(hasher, note.articulations.size());
    for (const notation::ArticulationMark& mark : note.articulations) {
        encode_articulation_kind(hasher, mark.kind);
    }
    write_count(hasher, note.fermatas.size());
    for (const notation::FermataMark& fermata : note.fermatas) {
        encode_fermata_shape(hasher, fermata.shape);
        write_u8(hasher, fermata.inverted ? 1 : 0);
        // The score model keeps no text of a fermata beyond its shape.
        write_option_absent(hasher);
    }
    // A note without ornaments still writes a count of zero here, which keeps the position of the
    // arpeggiations unambiguous.
    write_count(hasher, note.ornaments.size());
    for (const notation::OrnamentMark& ornament : note.ornaments) {
        encode_ornament(hasher, ornament);
    }
    write_count(hasher, note.arpeggiations.size());
    for (const notation::ArpeggiationMark& mark : note.arpeggiations) {
        encode_arpeggiation(hasher, mark);
    }
}

}  // namespace stavel_performance::fingerprint
