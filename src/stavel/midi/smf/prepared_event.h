// The validated MIDI event every stage of the export produces: a track, a message and an absolute tick. Messages
// are built only through checking constructors, so a value that a file cannot hold never travels further.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace stavel_midi::smf {

/// The conductor track, or the track of one part.
struct PreparedTrack {
    bool conductor = true;
    std::uint32_t part = 0;  ///< the part index; 0 on the conductor

    [[nodiscard]] static PreparedTrack conductor_track() { return {true, 0}; }
    [[nodiscard]] static PreparedTrack musical(std::uint32_t part) { return {false, part}; }

    friend bool operator==(const PreparedTrack&, const PreparedTrack&) = default;
};

enum class PreparedMessageKind : std::uint8_t {
    SequenceName,
    TrackName,
    Text,
    SequencerSpecific,
    Marker,
    SetTempo,
    TimeSignature,
    KeySignature,
    MidiPort,
    ControlChange,
    ProgramChange,
    PitchBend,
    NoteOff,
    NoteOn,
};

[[nodiscard]] const char* kind_name(PreparedMessageKind kind);
[[nodiscard]] bool is_meta(PreparedMessageKind kind);

enum class PreparedEventErrorKind : std::uint8_t {
    InvalidChannel,
    InvalidData,
    InvalidPitchBend,
    InvalidTempo,
    InvalidTimeSignatureNumerator,
    InvalidKeyFifths,
    InvalidMidiPort,
    ZeroNoteOnVelocity,
    InvalidTrackMessagePairing,
};

struct PreparedEventError {
    PreparedEventErrorKind kind = PreparedEventErrorKind::InvalidChannel;
    std::int64_t value = 0;  ///< the rejected value, where the kind names one
    PreparedTrack track;     ///< for a pairing error
    PreparedMessageKind message = PreparedMessageKind::Text;

    [[nodiscard]] std::string text() const;
    friend bool operator==(const PreparedEventError&, const PreparedEventError&) = default;
};

/// One message. Text-like kinds hold their payload; the others their numbers in `a` to `d` and `wide`:
/// SetTempo `wide` microseconds; TimeSignature a..d as written; KeySignature a = minor flag, b = fifths as a byte;
/// MidiPort a = port; ControlChange a = channel, b = controller, c = value; ProgramChange a = channel, b = program;
/// PitchBend a = channel, `wide` the 14-bit value; NoteOff and NoteOn a = channel, b = key, c = velocity.
class PreparedMessage {
  public:
    using Made = base::Result<PreparedMessage, PreparedEventError>;

    [[nodiscard]] static PreparedMessage text_like(PreparedMessageKind kind, std::string payload);
    [[nodiscard]] static Made set_tempo(std::uint32_t microseconds_per_quarter);
    [[nodiscard]] static Made time_signature(std::uint8_t numerator, std::uint8_t denominator_exponent,
                                             std::uint8_t clocks_per_click, std::uint8_t thirty_seconds);
    [[nodiscard]] static Made key_signature(bool minor, std::int8_t fifths);
    [[nodiscard]] static Made midi_port(std::uint8_t port);
    [[nodiscard]] static Made control_change(std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
    [[nodiscard]] static Made program_change(std::uint8_t channel, std::uint8_t program);
    [[nodiscard]] static Made pitch_bend(std::uint8_t channel, std::uint16_t value);
    [[nodiscard]] static Made note_off(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
    [[nodiscard]] static Made note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);

    [[nodiscard]] PreparedMessageKind kind() const { return kind_; }
    [[nodiscard]] const std::string& payload() const;
    [[nodiscard]] std::uint32_t wide() const { return wide_; }
    [[nodiscard]] std::uint8_t a() const { return a_; }
    [[nodiscard]] std::uint8_t b() const { return b_; }
    [[nodiscard]] std::uint8_t c() const { return c_; }
    [[nodiscard]] std::uint8_t d() const { return d_; }

    friend bool operator==(const PreparedMessage& x, const PreparedMessage& y);

  private:
    PreparedMessageKind kind_ = PreparedMessageKind::Text;
    std::shared_ptr<const std::string> payload_;
    std::uint32_t wide_ = 0;
    std::uint8_t a_ = 0, b_ = 0, c_ = 0, d_ = 0;
};

struct PreparedMidiEvent {
    PreparedTrack track;
    PreparedMessage message;
    std::uint64_t tick = 0;

    /// Checks that the message may stand on the track and that a note-on sounds.
    [[nodiscard]] static base::Result<PreparedMidiEvent, PreparedEventError> make(PreparedTrack track,
                                                                                  std::uint64_t tick,
                                                                                  PreparedMessage message);

    friend bool operator==(const PreparedMidiEvent&, const PreparedMidiEvent&) = default;
};

/// Hash over track, tick, kind and message data.
[[nodiscard]] std::size_t hash_of(const PreparedMidiEvent& event);

}  // namespace stavel_midi::smf
