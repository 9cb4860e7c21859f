#include "kavlo/midi_protocol.h"

#include <algorithm>

#include "base/midi_codes.h"

namespace kavlo::midi_protocol {

namespace {

/// The message types of a Universal MIDI Packet: the top nibble of its first word.
namespace ump_type {
constexpr std::uint8_t kUtility = 0;  // carries no group
constexpr std::uint8_t kSystem = 1;
constexpr std::uint8_t kMidi1ChannelVoice = 2;
constexpr std::uint8_t kData64 = 3;
constexpr std::uint8_t kMidi2ChannelVoice = 4;
constexpr std::uint8_t kData128 = 5;
constexpr std::uint8_t kFlexData = 13;
constexpr std::uint8_t kStream = 15;  // carries no group
}  // namespace ump_type

}  // namespace

base::Result<SysExMessage, SysExError> SysExMessage::create(std::span<const std::uint8_t> message) {
    if (message.size() > kMaxSysExBytes) {
        return base::fail(SysExError{SysExError::Kind::TooLong, message.size(), kMaxSysExBytes});
    }
    if (message.size() < 2 || message.front() != 0xF0 || message.back() != 0xF7) {
        return base::fail(SysExError{SysExError::Kind::NotFramed});
    }
    for (std::size_t i = 1; i + 1 < message.size(); ++i) {
        if ((message[i] & 0x80) != 0) {
            return base::fail(SysExError{SysExError::Kind::BadDataByte});
        }
    }
    SysExMessage sysex;
    std::copy(message.begin(), message.end(), sysex.bytes.begin());
    sysex.length = static_cast<std::uint16_t>(message.size());
    return sysex;
}

bool validate_ump_midi1(std::uint32_t word) {
    std::uint32_t status = (word >> 16) & 0xFF;
    std::uint32_t first = (word >> 8) & 0xFF;
    std::uint32_t second = word & 0xFF;
    std::uint32_t nibble = status >> 4;
    if ((status & 0x80) == 0 || nibble == base::midi_status::kSystem || first >= 128) {
        return false;
    }
    if (nibble == base::midi_status::kProgramChange || nibble == base::midi_status::kChannelPressure) {
        return second == 0;
    }
    return second < 128;
}

base::Result<UmpPacket, UmpError> UmpPacket::create(std::uint8_t group, std::span<const std::uint32_t> words) {
    if (group > 15) {
        return base::fail(UmpError{UmpError::Kind::GroupOutOfRange, group});
    }
    if (words.empty()) {
        return base::fail(UmpError{UmpError::Kind::Empty});
    }
    auto type = static_cast<std::uint8_t>(words[0] >> 28);
    std::size_t needed = 0;
    switch (type) {
        case ump_type::kUtility:
        case ump_type::kSystem:
        case ump_type::kMidi1ChannelVoice:
            needed = 1;
            break;
        case ump_type::kData64:
        case ump_type::kMidi2ChannelVoice:
            needed = 2;
            break;
        case ump_type::kData128:
        case ump_type::kFlexData:
        case ump_type::kStream:
            needed = 4;
            break;
        default:
            return base::fail(UmpError{UmpError::Kind::UnsupportedType, 0, 0, type});
    }
    if (words.size() != needed) {
        return base::fail(UmpError{UmpError::Kind::WordCount, 0, 0, type, words.size(), needed});
    }
    auto nibble = static_cast<std::uint8_t>((words[0] >> 24) & 0xF);
    bool groupless = type == ump_type::kUtility || type == ump_type::kStream;
    std::uint8_t found = groupless ? 0 : nibble;
    if (found != group) {
        return base::fail(UmpError{UmpError::Kind::GroupMismatch, group, found});
    }
    if (type == ump_type::kUtility && nibble != 0) {
        return base::fail(UmpError{UmpError::Kind::GroupOnTypeZero, nibble});
    }
    if (type == ump_type::kMidi1ChannelVoice && !validate_ump_midi1(words[0])) {
        return base::fail(UmpError{UmpError::Kind::InvalidMidi1});
    }
    UmpPacket packet;
    std::copy(words.begin(), words.end(), packet.words.begin());
    packet.word_count = static_cast<std::uint8_t>(words.size());
    packet.message_type = type;
    return packet;
}

}  // namespace kavlo::midi_protocol
