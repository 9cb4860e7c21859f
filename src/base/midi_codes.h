// The numbers by which MIDI 1.0 tells its messages apart: the high nibble of a channel message's status byte, the
// controllers the program sends or reads, and the types of the meta events that Standard MIDI Files know by name.
#pragma once

#include <cstdint>

namespace base {

/// The high nibble of a status byte.
namespace midi_status {
inline constexpr std::uint8_t kNoteOff = 0x8;
inline constexpr std::uint8_t kNoteOn = 0x9;
inline constexpr std::uint8_t kPolyPressure = 0xA;
inline constexpr std::uint8_t kControlChange = 0xB;
inline constexpr std::uint8_t kProgramChange = 0xC;    // one data byte
inline constexpr std::uint8_t kChannelPressure = 0xD;  // one data byte
inline constexpr std::uint8_t kPitchBend = 0xE;
inline constexpr std::uint8_t kSystem = 0xF;  // no channel message

/// The status byte of a channel message of `kind` on `channel` (0 to 15).
[[nodiscard]] constexpr std::uint8_t status_byte(std::uint8_t kind, std::uint8_t channel) {
    return static_cast<std::uint8_t>((kind << 4) | channel);
}
}  // namespace midi_status

/// The controller numbers of control changes.
namespace midi_controller {
inline constexpr std::uint8_t kVolume = 7;
inline constexpr std::uint8_t kPan = 10;
inline constexpr std::uint8_t kExpression = 11;
inline constexpr std::uint8_t kSustain = 64;  // the damper pedal
inline constexpr std::uint8_t kSostenuto = 66;
inline constexpr std::uint8_t kSoftPedal = 67;
inline constexpr std::uint8_t kAllNotesOff = 123;
}  // namespace midi_controller

/// The status byte that opens a meta event in a file, and the meta types read and written by name.
namespace midi_meta {
inline constexpr std::uint8_t kStatus = 0xFF;
inline constexpr std::uint8_t kEndOfTrack = 0x2F;
inline constexpr std::uint8_t kSetTempo = 0x51;
inline constexpr std::uint8_t kTimeSignature = 0x58;
}  // namespace midi_meta

}  // namespace base
