// One MIDI message as the host schedules it for a plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

namespace kavlo::midi {

struct NoteOn {
    std::uint8_t channel = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;  // 0 to 127
    std::int32_t note_id = -1;
    friend bool operator==(const NoteOn&, const NoteOn&) = default;
};
struct NoteOff {
    std::uint8_t channel = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
    std::int32_t note_id = -1;
    friend bool operator==(const NoteOff&, const NoteOff&) = default;
};
struct PolyPressure {
    std::uint8_t channel = 0;
    std::uint8_t pitch = 0;
    std::uint8_t pressure = 0;
    std::int32_t note_id = -1;
    friend bool operator==(const PolyPressure&, const PolyPressure&) = default;
};
struct ControlChange {
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
    friend bool operator==(const ControlChange&, const ControlChange&) = default;
};
struct ChannelPressure {
    std::uint8_t channel = 0;
    std::uint8_t pressure = 0;
    friend bool operator==(const ChannelPressure&, const ChannelPressure&) = default;
};
struct PitchBend {
    std::uint8_t channel = 0;
    std::uint16_t value = 8192;  // 14 bits; 8192 is the centre
    friend bool operator==(const PitchBend&, const PitchBend&) = default;
};
struct ProgramChange {
    std::uint8_t channel = 0;
    std::uint8_t program = 0;
    friend bool operator==(const ProgramChange&, const ProgramChange&) = default;
};

enum class ExpressionKind : std::uint8_t { Volume, Pan, Tuning, Expression, Brightness };

struct NoteExpression {
    ExpressionKind kind = ExpressionKind::Volume;
    std::int32_t note_id = -1;
    double value = 0.0;  // normalized
    friend bool operator==(const NoteExpression&, const NoteExpression&) = default;
};

using MidiMessage = std::variant<NoteOn, NoteOff, PolyPressure, ControlChange, ChannelPressure, PitchBend,
                                 ProgramChange, NoteExpression>;

}  // namespace kavlo::midi

namespace kavlo::midi {

/// One MIDI message of a block: on an event input bus, at a frame within the block.
struct BlockEvent {
    MidiMessage message;
    std::size_t bus = 0;
    std::uint32_t sample_offset = 0;
};

}  // namespace kavlo::midi
