#include "kavlo/midi_protocol.h"

#include <algorithm>

namespace kavlo::midi_protocol {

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
    if ((status & 0x80) == 0 || (status >> 4) == 0xF || first >= 128) {
        return false;
    }
    std::uint32_t nibble = status >> 4;
    if (nibble == 0xC || nibble == 0xD) {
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
        case 0:
        case 1:
        case 2:
            needed = 1;
            break;
        case 3:
        case 4:
            needed = 2;
            break;
        case 5:
        case 13:
        case 15:
            needed = 4;
            break;
        default:
            return base::fail(UmpError{UmpError::Kind::UnsupportedType, 0, 0, type});
    }
    if (words.size() != needed) {
        return base::fail(UmpError{UmpError::Kind::WordCount, 0, 0, type, words.size(), needed});
    }
    auto nibble = static_cast<std::uint8_t>((words[0] >> 24) & 0xF);
    bool groupless = type == 0 || type == 15;
    std::uint8_t found = groupless ? 0 : nibble;
    if (found != group) {
        return base::fail(UmpError{UmpError::Kind::GroupMismatch, group, found});
    }
    if (type == 0 && nibble != 0) {
        return base::fail(UmpError{UmpError::Kind::GroupOnTypeZero, nibble});
    }
    if (type == 2 && !validate_ump_midi1(words[0])) {
        return base::fail(UmpError{UmpError::Kind::InvalidMidi1});
    }
    UmpPacket packet;
    std::copy(words.begin(), words.end(), packet.words.begin());
    packet.word_count = static_cast<std::uint8_t>(words.size());
    packet.message_type = type;
    return packet;
}

}  // namespace kavlo::midi_protocol
