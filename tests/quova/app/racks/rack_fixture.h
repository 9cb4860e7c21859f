// Small racks for the tests: members on explicit routes, dedicated instruments and banks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quova/app/racks/instrument_rack.h"

namespace quova_app_racks_tests {

using namespace quova_app_racks;

// The admission test expects this same text back as the plug-in uid of a bank built here.
inline constexpr const char* kClass = "0123456789ABCDEF0123456789ABCDEF";

// Both routes are explicit, so a test can compare channel and bus by value.
inline RackMemberRoute member(std::size_t part, std::uint8_t channel, std::uint32_t bus,
                              std::optional<std::string> key = std::nullopt) {
    RackMemberRoute m;
    m.part_index = part;
    m.voice_key = std::move(key);
    m.midi.value = RackMidiRoute::Explicit{channel};
    m.output.value = RackMemberOutput::Bus{bus};
    return m;
}

// Leaves the bank unset, so tests that touch rack.bank must start from bank() instead.
inline InstrumentRack shared(RackId id, std::vector<RackMemberRoute> members) {
    InstrumentRack rack;
    rack.id = id;
    rack.path = "/plugins/Strings.vst3";
    rack.uid = RackClassRef::explicit_text(kClass);
    rack.members = std::move(members);
    return rack;
}

// Output mode and unplaced slots keep their defaults; tests change them on the returned rack.
inline InstrumentRack bank(RackId id, std::uint16_t number, std::vector<RackMemberRoute> members) {
    InstrumentRack rack = shared(id, std::move(members));
    rack.bank = BankMeta{.number = number};
    return rack;
}

inline InstrumentRack dedicated(RackId id, std::size_t part, std::optional<std::string> key = std::nullopt) {
    InstrumentRack rack =
        InstrumentRack::dedicated_compatibility(id, part, PartInstrument{"", "/plugins/Piano.vst3", {}, nullptr});
    // Overwrites the key of the one member the factory call made, even with no value when the
    // caller passes none.
    rack.members[0].voice_key = std::move(key);
    return rack;
}

// Gain, pan and the two flags keep their defaults, which the outputs test expects to be 1.0, 0.0,
// false and false.
inline RackReturnRoute ret(RackReturnId id, std::uint32_t bus) {
    return RackReturnRoute{.id = id, .output_bus = bus, .label = "Return"};
}

}  // namespace quova_app_racks_tests
