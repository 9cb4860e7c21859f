// Standard MIDI Files: the event model, a bounded reader and a writer.
//
// A file is a header (format, timing) and tracks of delta-timed events. Events keep exactly what the file says: a
// note-on with velocity 0 stays a note-on, meta events the program does not interpret keep their type and bytes,
// and system exclusive messages keep their bytes. The reader accepts running status; the writer always writes the
// status byte in full, so a file the program wrote comes back byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace base {

enum class MidiFileFormat : std::uint16_t {
    SingleTrack = 0,   // one track holds everything
    Simultaneous = 1,  // tracks play together; the first usually carries tempo and meter
    Sequential = 2,    // independent patterns, one after another
};

/// Ticks per quarter note, as stored (bit 15 clear, so at most 32,767; 0 is kept as written).
struct MetricalTiming {
    std::uint16_t ticks_per_quarter = 480;
    friend bool operator==(const MetricalTiming&, const MetricalTiming&) = default;
};

/// Time-code timing: SMPTE frames per second (24, 25, 29 for 30 drop-frame, 30) and ticks per frame.
struct TimeCodeTiming {
    std::uint8_t frames_per_second = 25;
    std::uint8_t ticks_per_frame = 40;
    friend bool operator==(const TimeCodeTiming&, const TimeCodeTiming&) = default;
};

using MidiTiming = std::variant<MetricalTiming, TimeCodeTiming>;

// Channel messages. Channels are 0 to 15 and data values 0 to 127.
struct NoteOff {
    std::uint8_t channel = 0, key = 0, velocity = 0;
    friend bool operator==(const NoteOff&, const NoteOff&) = default;
};
struct NoteOn {
    std::uint8_t channel = 0, key = 0, velocity = 0;  // velocity 0 is a release by convention
    friend bool operator==(const NoteOn&, const NoteOn&) = default;
};
struct PolyPressure {
    std::uint8_t channel = 0, key = 0, pressure = 0;
    friend bool operator==(const PolyPressure&, const PolyPressure&) = default;
};
struct ControlChange {
    std::uint8_t channel = 0, controller = 0, value = 0;
    friend bool operator==(const ControlChange&, const ControlChange&) = default;
};
struct ProgramChange {
    std::uint8_t channel = 0, program = 0;
    friend bool operator==(const ProgramChange&, const ProgramChange&) = default;
};
struct ChannelPressure {
    std::uint8_t channel = 0, pressure = 0;
    friend bool operator==(const ChannelPressure&, const ChannelPressure&) = default;
};
struct PitchBend {
    std::uint8_t channel = 0;
    std::uint16_t value = 8192;  // 0 to 16,383; 8,192 is the centre
    friend bool operator==(const PitchBend&, const PitchBend&) = default;
};

// Meta events that the program reads.
struct SetTempo {
    std::uint32_t microseconds_per_quarter = 500'000;  // 24 bits
    friend bool operator==(const SetTempo&, const SetTempo&) = default;
};
struct TimeSignature {
    std::uint8_t numerator = 4;
    std::uint8_t denominator_exponent = 2;  // the note value is 2^exponent: 2 for quarters, 3 for eighths
    std::uint8_t clocks_per_click = 24;
    std::uint8_t thirty_seconds_per_quarter = 8;
    friend bool operator==(const TimeSignature&, const TimeSignature&) = default;
};
struct EndOfTrack {
    friend bool operator==(const EndOfTrack&, const EndOfTrack&) = default;
};

/// Any other meta event (texts, names, markers, key signatures, sequencer-specific data...), kept as stored.
struct MetaEvent {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const MetaEvent&, const MetaEvent&) = default;
};

enum class SysExKind : std::uint8_t {
    Message = 0xF0,  // a system exclusive message, or its first packet
    Escape = 0xF7,   // a continuation packet, or bytes sent as they are
};

/// A system exclusive event: its bytes after the length, as stored.
struct SysEx {
    SysExKind kind = SysExKind::Message;
    std::vector<std::uint8_t> data;
    friend bool operator==(const SysEx&, const SysEx&) = default;
};

using MidiMessage = std::variant<NoteOff, NoteOn, PolyPressure, ControlChange, ProgramChange, ChannelPressure,
                                 PitchBend, SetTempo, TimeSignature, EndOfTrack, MetaEvent, SysEx>;

struct MidiEvent {
    std::uint32_t delta = 0;  // ticks since the previous event of the track; at most 0x0FFFFFFF
    MidiMessage message;
    friend bool operator==(const MidiEvent&, const MidiEvent&) = default;
};

struct MidiTrack {
    std::vector<MidiEvent> events;
    friend bool operator==(const MidiTrack&, const MidiTrack&) = default;
};

struct MidiFile {
    MidiFileFormat format = MidiFileFormat::Simultaneous;
    MidiTiming timing = MetricalTiming{};
    std::vector<MidiTrack> tracks;
    friend bool operator==(const MidiFile&, const MidiFile&) = default;
};

/// The largest delta time and meta or system exclusive length a file can hold (four 7-bit groups).
inline constexpr std::uint32_t max_midi_variable_length = 0x0FFFFFFF;

struct MidiReadLimits {
    /// Events of all tracks together; each read event costs a few dozen bytes of memory.
    std::size_t max_events = 16'777'216;
};

enum class MidiReadErrorKind {
    Malformed,  // the bytes do not form a MIDI file: a missing header, a chunk or event cut short
    Invalid,    // the file is well formed but breaks a rule of the format or a limit of the reader
};

struct MidiReadError {
    MidiReadErrorKind kind = MidiReadErrorKind::Malformed;
    std::size_t offset = 0;  // of the byte where the problem was found
    std::string detail;
    /// "byte {offset}: {detail}"
    [[nodiscard]] std::string message() const;
    friend bool operator==(const MidiReadError&, const MidiReadError&) = default;
};

/// Reads a whole file. Alien chunks are skipped, a track need not end with End of Track, and events after an End
/// of Track are kept. Bytes after the last track the header announces are ignored.
[[nodiscard]] Result<MidiFile, MidiReadError> read_midi_file(std::span<const std::uint8_t> bytes,
                                                             const MidiReadLimits& limits = {});

struct MidiWriteError {
    std::size_t track = 0;  // index of the offending track, when one is at fault
    std::size_t event = 0;  // index of the offending event in it
    std::string detail;
    /// "track {track}, event {event}: {detail}"
    [[nodiscard]] std::string message() const;
    friend bool operator==(const MidiWriteError&, const MidiWriteError&) = default;
};

/// Writes the file as bytes: a header and one track chunk per track, each event as stored (no End of Track is
/// added or removed). Fails on a value the format cannot hold.
[[nodiscard]] Result<std::vector<std::uint8_t>, MidiWriteError> write_midi_file(const MidiFile& file);

}  // namespace base
