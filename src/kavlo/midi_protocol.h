// Bounded MIDI payloads that leave a plug-in: a framed System Exclusive message of at most 1024 bytes held
// inline, and one Universal MIDI Packet, each checked before it is kept.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace kavlo::midi_protocol {

inline constexpr std::size_t kMaxSysExBytes = 1024;

struct SysExError {
    enum class Kind : std::uint8_t { TooLong, NotFramed, BadDataByte };
    Kind kind = Kind::NotFramed;
    std::size_t length = 0;  // TooLong: the length given
    std::size_t limit = 0;   // TooLong: 1024
    friend bool operator==(const SysExError&, const SysExError&) = default;
};

struct SysExMessage {
    std::array<std::uint8_t, kMaxSysExBytes> bytes{};
    std::uint16_t length = 0;

    /// F0, data bytes below 0x80, F7; at most 1024 bytes.
    [[nodiscard]] static base::Result<SysExMessage, SysExError> create(std::span<const std::uint8_t> message);
    [[nodiscard]] std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};

struct UmpError {
    enum class Kind : std::uint8_t {
        GroupOutOfRange,
        Empty,
        UnsupportedType,
        WordCount,
        GroupMismatch,
        GroupOnTypeZero,
        InvalidMidi1
    };
    Kind kind = Kind::Empty;
    std::uint8_t group = 0;  // GroupOutOfRange, GroupMismatch (requested), GroupOnTypeZero (found nibble)
    std::uint8_t found = 0;  // GroupMismatch: the group nibble found
    std::uint8_t type = 0;   // UnsupportedType, WordCount
    std::size_t given = 0;   // WordCount
    std::size_t needed = 0;  // WordCount
    friend bool operator==(const UmpError&, const UmpError&) = default;
};

struct UmpPacket {
    std::array<std::uint32_t, 4> words{};  // words past the count are zero
    std::uint8_t word_count = 0;
    std::uint8_t message_type = 0;

    [[nodiscard]] static base::Result<UmpPacket, UmpError> create(std::uint8_t group,
                                                                  std::span<const std::uint32_t> words);
};

/// A MIDI 1.0 channel voice message in a type-2 packet: a channel status and data bytes below 128 (the second
/// exactly 0 for program change and channel pressure).
[[nodiscard]] bool validate_ump_midi1(std::uint32_t word);

}  // namespace kavlo::midi_protocol
