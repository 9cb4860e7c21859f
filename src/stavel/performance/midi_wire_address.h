// Where a note is played: MIDI port, channel, bank and program, each optional and 0-based.
#pragma once

#include <cstdint>
#include <optional>

namespace stavel_performance {

/// Values are stored 0-based: the score's port and channel 1 to 16 as 0 to 15, bank 1 to 16384 as 0 to 16383,
/// program 1 to 128 as 0 to 127. An absent field leaves the choice to the player.
struct MidiWireAddress {
    std::optional<std::uint8_t> port;
    std::optional<std::uint8_t> channel;
    std::optional<std::uint16_t> bank;
    std::optional<std::uint8_t> program;

    friend constexpr bool operator==(const MidiWireAddress&, const MidiWireAddress&) = default;
};

}  // namespace stavel_performance
