/*
 * Builds MIDI messages from raw numbers, refusing any outside its field's range, and then joins
 * each message with a track and tick into an event. Range checks run in the message factories,
 * while the rules that need the track run later in `PreparedMidiEvent::make`, so a message can be
 * valid and still be refused there. Failures come back as error values that
 * `PreparedEventError::text` renders. Equality and hashing read the same message data, which keeps
 * equal events on equal hashes.
 */
#include "stavel/midi/smf/prepared_event.h"

#include <array>
#include <functional>
#include <string>

namespace stavel_midi::smf {

namespace {

// Indexed by the numeric value of `PreparedMessageKind`, so the order must match the enum exactly;
// a kind inserted in one place only would shift every later name.
constexpr std::array kKindNames = {
    "SequenceName", "TrackName", "Text",          "SequencerSpecific", "Marker",    "SetTempo", "TimeSignature",
    "KeySignature", "MidiPort",  "ControlChange", "ProgramChange",     "PitchBend", "NoteOff",  "NoteOn"};

// Indexed by `PreparedEventErrorKind` in the same way, and bound to that enum's order.
constexpr std::array kErrorNames = {"InvalidChannel",
                                    "InvalidData",
                                    "InvalidPitchBend",
                                    "InvalidTempo",
                                    "InvalidTimeSignatureNumerator",
                                    "InvalidKeyFifths",
                                    "InvalidMidiPort",
                                    "ZeroNoteOnVelocity",
                                    "InvalidTrackMessagePairing"};

// For errors about a single number. The track and message are left as fillers, since `text` prints
// them only for a pairing error.
PreparedEventError rejected(PreparedEventErrorKind kind, std::int64_t value) {
    return {kind, value, {}, {}};
}

// Channels are zero-based, so 15 is the highest that fits the four channel bits of a MIDI status
// byte.
base::Result<void, PreparedEventError> check_channel(std::uint8_t channel) {
    if (channel > 15) {
        return base::fail(rejected(PreparedEventErrorKind::InvalidChannel, channel));
    }
    return {};
}

// MIDI data bytes keep the top bit clear, because a set top bit marks a status byte; 127 passes
// and 128 fails.
base::Result<void, PreparedEventError> check_data(std::uint8_t value) {
    if (value > 127) {
        return base::fail(rejected(PreparedEventErrorKind::InvalidData, value));
    }
    return {};
}

// A key signature is refused here and accepted on part tracks; tempo and time signature are the
// other way round.
bool allowed_on_conductor(PreparedMessageKind kind) {
    using K = PreparedMessageKind;
    return kind == K::SequenceName || kind == K::Text || kind == K::SequencerSpecific || kind == K::Marker ||
           kind == K::SetTempo || kind == K::TimeSignature;
}

bool allowed_on_part(PreparedMessageKind kind) {
    using K = PreparedMessageKind;
    // The comparison relies on enum order: it admits `MidiPort` and all the channel messages
    // declared after it.
    return kind == K::TrackName || kind == K::Text || kind == K::SequencerSpecific || kind == K::KeySignature ||
           kind >= K::MidiPort;
}

}  // namespace

const char* kind_name(PreparedMessageKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

bool is_meta(PreparedMessageKind kind) {
    // `MidiPort` is the last meta kind in the enum, so a new meta kind must be declared before it,
    // or it would count as a channel message.
    return kind <= PreparedMessageKind::MidiPort;
}

std::string PreparedEventError::text() const {
    std::string out = kErrorNames[static_cast<std::size_t>(kind)];
    // The two kinds without a value are raised only for a zero, so printing it would add nothing.
    // Others read like "InvalidData { value: 200 }".
    switch (kind) {
        case PreparedEventErrorKind::InvalidTimeSignatureNumerator:
        case PreparedEventErrorKind::ZeroNoteOnVelocity:
            return out;
        case PreparedEventErrorKind::InvalidTrackMessagePairing:
            return out + " { track: " +
                   (track.conductor ? "Conductor" : "Musical { part: " + std::to_string(track.part) + " }") +
                   ", message: " + kind_name(message) + " }";
        default:
            return out + " { value: " + std::to_string(value) + " }";
    }
}

PreparedMessage PreparedMessage::text_like(PreparedMessageKind kind, std::string payload) {
    PreparedMessage message;
    message.kind_ = kind;
    // Copies of the message share this one string, which is const and so cannot change under
    // another holder.
    message.payload_ = std::make_shared<const std::string>(std::move(payload));
    return message;
}

const std::string& PreparedMessage::payload() const {
    // Numeric messages hold no string; the static gives them a reference that outlives the call.
    static const std::string empty;
    return payload_ ? *payload_ : empty;
}

PreparedMessage::Made PreparedMessage::set_tempo(std::uint32_t microseconds_per_quarter) {
    // The upper bound is the largest 24-bit number, as the tempo meta event has three data bytes.
    // 120 quarter notes a minute is 500000.
    if (microseconds_per_quarter == 0 || microseconds_per_quarter > 16'777'215) {
        return base::fail(rejected(PreparedEventErrorKind::InvalidTempo, microseconds_per_quarter));
    }
    PreparedMessage message;
    message.kind_ = PreparedMessageKind::SetTempo;
    message.wide_ = microseconds_per_quarter;
    return message;
}

PreparedMessage::Made PreparedMessage::time_signature(std::uint8_t numerator, std::uint8_t denominator_exponent,
                                                      std::uint8_t clocks_per_click, std::uint8_t thirty_seconds) {
    // Only the numerator is checked. The denominator is a power of two: 6/8 arrives as numerator 6
    // and exponent 3.
    if (numerator == 0) {
        return base::fail(rejected(PreparedEventErrorKind::InvalidTimeSignatureNumerator, 0));
    }
    PreparedMessage message;
    message.kind_ = PreparedMessageKind::TimeSignature;
    message.a_ = numerator;
    message.b_ = denominator_exponent;
    message.c_ = clocks_per_click;
    message.d_ = thirty_seconds;
    return message;
}

PreparedMessage::Made PreparedMessage::key_signature(bool minor, std::int8_t fifths) {
    if (fifths < -7 || fifths > 7) {
        return base::fail(rejected(PreparedEventErrorKind::InvalidKeyFifths, fifths));
    }
    PreparedMessage message;
    message.kind_ = PreparedMessageKind::KeySignature;
    message.a_ = minor ? 1 : 0;
    // Keeps the two's complement bit pattern, so three flats, -3, is stored as 253; a reader must
    // cast back to a signed byte.
    message.b_ = static_cast<std::uint8_t>(fifths);
    return message;
}

PreparedMessage::Made PreparedMessage::midi_port(std::uint8_t port) {
    if (port > 127) {
        return base::fail(rejected(PreparedEventErrorKind::InvalidMidiPort, port));
    }
    PreparedMessage message;
    message.kind_ = PreparedMessageKind::MidiPort;
    message.a_ = port;
    return message;
}

PreparedMessage::Made PreparedMessage::control_change(std::uint8_t channel, std::uint8_t controller,
                                                      std::uint8_t value) {
    // Checks run in argument order and the first failure is returned, so channel 16 with
    // controller 200 reports only the channel.
    TRY(check_channel(channel));
    TRY(check_data(controller));
    TRY(check_data(value));
    PreparedMessage message;
    message.kind_ = PreparedMessageKind::ControlChange;
    message.a_ = channel;
    message.b_ = controller;
    message.c_ = value;
    return message;
}

PreparedMessage::Made PreparedMessage::program_change(std::uint8_t channel, std::uint8_t program) {
    TRY(check_channel(channel));
    TRY(check_data(program));
    PreparedMessage message;
    message.kind_ = PreparedMessageKind::ProgramChange;
    message.a_ = channel;
    message.b_ = program;
    return message;
}

PreparedMessage::Made PreparedMessage::pitch_bend(std::uint8_t channel, std::uint16_t value) {
    TRY(check_channel(channel));
    // 16383 is the 14-bit maximum, with 8192 as the centre. The value exceeds a byte, hence
    // `wide_` below.
    if (value > 16'383) {
        return base::fail(rejected(PreparedEventErrorKind::InvalidPitchBend, value));
    }
    PreparedMessage message;
    message.kind_ = PreparedMessageKind::PitchBend;
    message.a_ = channel;
    message.wide_ = value;
    return message;
}

PreparedMessage::Made PreparedMessage::note_off(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    TRY(check_channel(channel));
    TRY(check_data(key));
    TRY(check_data(velocity));
    PreparedMessage message;
    message.kind_ = PreparedMessageKind::NoteOff;
    message.a_ = channel;
    message.b_ = key;
    message.c_ = velocity;
    return message;
}

PreparedMessage::Made PreparedMessage::note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    // Both note kinds share ranges and field layout, so only the kind is changed afterwards.
    // Velocity 0 passes here and is refused in `PreparedMidiEvent::make`.
    PreparedMessage message = TRY(note_off(channel, key, velocity));
    message.kind_ = PreparedMessageKind::NoteOn;
    return message;
}

bool operator==(const PreparedMessage& x, const PreparedMessage& y) {
    // Compares payload text rather than pointers, so separately built messages with the same text
    // are equal, and a missing payload equals an empty one.
    return x.kind_ == y.kind_ && x.payload() == y.payload() && x.wide_ == y.wide_ && x.a_ == y.a_ && x.b_ == y.b_ &&
           x.c_ == y.c_ && x.d_ == y.d_;
}

base::Result<PreparedMidiEvent, PreparedEventError> PreparedMidiEvent::make(PreparedTrack track, std::uint64_t tick,
                                                                            PreparedMessage message) {
    // The pairing is tested before the velocity, so a silent note-on sent to the conductor track
    // reports the pairing error.
    const bool allowed = track.conductor ? allowed_on_conductor(message.kind()) : allowed_on_part(message.kind());
    if (!allowed) {
        return base::fail(
            PreparedEventError{PreparedEventErrorKind::InvalidTrackMessagePairing, 0, track, message.kind()});
    }
    // MIDI receivers treat a note-on with velocity 0 as a note-off, so a release has to be given
    // as `NoteOff`.
    if (message.kind() == PreparedMessageKind::NoteOn && message.c() == 0) {
        return base::fail(rejected(PreparedEventErrorKind::ZeroNoteOnVelocity, 0));
    }
    return PreparedMidiEvent{track, std::move(message), tick};
}

std::size_t hash_of(const PreparedMidiEvent& event) {
    std::size_t h = std::hash<std::string>{}(event.message.payload());
    const auto mix = [&h](std::uint64_t v) {
        // The shifts make the result depend on the order of mixing, so swapping the values of two
        // fields generally gives a different hash.
        h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    };
    mix(event.track.conductor ? 1 : 0);
    mix(event.track.part);
    mix(event.tick);
    mix(static_cast<std::uint64_t>(event.message.kind()));
    mix(event.message.wide());
    // Each byte gets its own eight bits, so no two sets of a to d pack alike: 1, 60, 100, 0
    // becomes 0x013C6400. Widening first keeps the shifts in unsigned 64-bit arithmetic.
    mix((std::uint64_t{event.message.a()} << 24) | (std::uint64_t{event.message.b()} << 16) |
        (std::uint64_t{event.message.c()} << 8) | event.message.d());
    return h;
}

}  // namespace stavel_midi::smf
