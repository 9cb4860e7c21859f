/*
 * Computes a digest of the score content that a performance is built from.
 * fingerprint_score_source walks the score from the top down: parts, then their measures, then the
 * barlines and events of each measure, with notes and directions passed on to encoders of their
 * own. Every level writes into the same hasher, in stored order and with a count before each list,
 * so an event cannot move across a barline or a part without changing the bytes. Event kinds
 * without a handler leave only their position and a shared code.
 */
#include "stavel/performance/fingerprint/source_fingerprint.h"

#include <bit>

#include "base/overloaded.h"
#include "stavel/performance/fingerprint/canonical_stream.h"
#include "stavel/performance/fingerprint/field_encoders.h"
#include "stavel/performance/fingerprint/source_direction_record.h"
#include "stavel/performance/fingerprint/source_note_encoder.h"

namespace stavel_performance::fingerprint {

namespace music = stavel_model::music;
namespace score = stavel_model::score;

namespace {

/// The stream's own codes of the event kinds; kinds that do not change the performance share one code and write
/// no payload.
namespace event_code {
// The codes are fixed here and independent of the order of the event variant, so the model can
// reorder its kinds without changing digests.
constexpr std::uint8_t kNote = 0;
constexpr std::uint8_t kChord = 1;
constexpr std::uint8_t kForward = 2;
constexpr std::uint8_t kTimeSignature = 3;
constexpr std::uint8_t kTranspose = 4;
constexpr std::uint8_t kDirection = 5;
constexpr std::uint8_t kTempo = 6;
constexpr std::uint8_t kText = 7;  ///< a dynamics text and a words text alike
constexpr std::uint8_t kUnread = 8;
}  // namespace event_code

void encode_transpose(Sha256& hasher, const music::Transpose& transpose) {
    encode_option_u8(hasher, transpose.number);
    // The diatonic step may be unset, which differs from a step of 0. It is written signed because
    // a transposition can go down.
    write_flag(hasher, transpose.diatonic.has_value());
    if (transpose.diatonic) {
        write_i32(hasher, *transpose.diatonic);
    }
    write_ratio(hasher, transpose.chromatic);
    write_i32(hasher, transpose.octave_change);
    // Three states result: no doubling writes the flag alone, any doubling other than Above adds
    // false, and Above adds true.
    write_flag(hasher, transpose.double_octave.has_value());
    if (transpose.double_octave) {
        write_bool(hasher, *transpose.double_octave == music::TransposeDouble::Above);
    }
}

// Shared by dynamics and words events, with no mark of which one it was. A dynamics "f" and a
// words "f" on the same side at the same place therefore give the same bytes.
void encode_text_event(Sha256& hasher, const std::string& text, bool above) {
    write_u8(hasher, event_code::kText);
    write_text(hasher, text);
    write_bool(hasher, above);
}

void encode_event(Sha256& hasher, const score::Event& event) {
    // The position, staff and voice are written for every event, also for kinds whose content is
    // left out. Moving such an event still changes the digest.
    write_ratio(hasher, event.offset);
    write_u8(hasher, event.staff);
    write_u8(hasher, event.voice);
    // The last handler is generic and is chosen only where no typed one matches. A kind added to
    // the model therefore compiles without a handler and writes just kUnread; if it affects the
    // performance, it needs its own handler and code here.
    std::visit(
        base::overloaded{
            [&](const score::Note& note) {
                write_u8(hasher, event_code::kNote);
                encode_source_note(hasher, note);
            },
            [&](const score::event::Chord& chord) {
                write_u8(hasher, event_code::kChord);
                write_count(hasher, chord.members.size());
                // Members have their own staff and voice beside those of the chord event, so a
                // chord spread over two staves is told apart from one on a single staff.
                for (const score::ChordMember& member : chord.members) {
                    write_u8(hasher, member.staff);
                    write_u8(hasher, member.voice);
                    encode_source_note(hasher, member.note);
                }
            },
            [&](const score::event::Forward& forward) {
                write_u8(hasher, event_code::kForward);
                write_ratio(hasher, forward.duration);
            },
            [&](const music::TimeSignature& time) {
                write_u8(hasher, event_code::kTimeSignature);
                encode_time_signature(hasher, time);
            },
            [&](const music::Transpose& transpose) {
                write_u8(hasher, event_code::kTranspose);
                encode_transpose(hasher, transpose);
            },
            [&](const score::DirectionMark& direction) {
                write_u8(hasher, event_code::kDirection);
                encode_direction(hasher, direction);
            },
            [&](const score::event::Tempo& tempo) {
                // The bits of the float as stored: no canonical form for zeros or NaNs.
                write_u8(hasher, event_code::kTempo);
                // As an example, 0.0 and -0.0 compare equal but give different digests. The cast
                // also needs bpm to be 64 bits wide and fails to compile otherwise.
                write_u64(hasher, std::bit_cast<std::uint64_t>(tempo.bpm));
            },
            [&](const score::event::Dynamics& dynamics) { encode_text_event(hasher, dynamics.text, dynamics.above); },
            [&](const score::event::Words& words) { encode_text_event(hasher, words.text, words.above); },
            [&](const auto&) { write_u8(hasher, event_code::kUnread); },
        },
        event.kind);
}

void encode_barline(Sha256& hasher, const score::BarlineMark& barline) {
    write_ratio(hasher, barline.offset);
    write_u8(hasher, static_cast<std::uint8_t>(barline.location));
    // Without a repeat only the flag is written. With one, after_jump and times stay optional, so
    // an unset number of times differs from any stated number.
    write_flag(hasher, barline.repeat.has_value());
    if (barline.repeat) {
        write_u8(hasher, static_cast<std::uint8_t>(barline.repeat->direction));
        encode_option_bool(hasher, barline.repeat->after_jump);
        encode_option_u16(hasher, barline.repeat->times);
    }
    write_flag(hasher, barline.ending.has_value());
    if (barline.ending) {
        // The ending's number is covered twice, as its text and as a list of numbers. Two endings
        // with equal lists but differently written texts have different digests.
        write_text(hasher, barline.ending->number);
        write_count(hasher, barline.ending->numbers.size());
        for (std::uint32_t number : barline.ending->numbers) {
            write_u32(hasher, number);
        }
        write_u8(hasher, static_cast<std::uint8_t>(barline.ending->ending_type));
    }
    // Both marks are always written, each as an optional text, so a segno cannot pass for a coda
    // with the same text.
    write_option_text(hasher, barline.segno);
    write_option_text(hasher, barline.coda);
}

void encode_measure(Sha256& hasher, const score::Measure& measure) {
    // The measure number is text, so "1" and "01" differ.
    write_text(hasher, measure.number);
    write_bool(hasher, measure.implicit);
    write_count(hasher, measure.barlines.size());
    for (const score::BarlineMark& barline : measure.barlines) {
        encode_barline(hasher, barline);
    }
    write_count(hasher, measure.events.size());
    for (const score::Event& event : measure.events) {
        encode_event(hasher, event);
    }
}

void encode_part(Sha256& hasher, const score::Part& part) {
    write_text(hasher, part.id);
    write_u8(hasher, part.staves);
    // Of each instrument label only the id and the unpitched value are written; a change to its
    // other fields leaves the digest alone.
    write_count(hasher, part.labels.instruments.size());
    for (const score::InstrumentLabel& instrument : part.labels.instruments) {
        write_text(hasher, instrument.id);
        encode_option_u8(hasher, instrument.unpitched);
    }
    write_count(hasher, part.labels.playback.actions.size());
    for (const stavel_model::playback::PlaybackAction& action : part.labels.playback.actions) {
        encode_playback_action(hasher, action);
    }
    write_count(hasher, part.measures.size());
    for (const score::Measure& measure : part.measures) {
        encode_measure(hasher, measure);
    }
}

}  // namespace

// Only the parts are read. Whatever else the score holds can change without a new digest, and a
// score without parts still gives one, from the stream start and a count of zero.
std::array<std::uint8_t, 32> fingerprint_score_source(const score::Score& score) {
    Sha256 hasher;
    write_stream_start(hasher, kSourceDomain, kSourceFormatVersion);
    write_count(hasher, score.parts.size());
    for (const score::Part& part : score.parts) {
        encode_part(hasher, part);
    }
    return hasher.finish();
}

}  // namespace stavel_performance::fingerprint
