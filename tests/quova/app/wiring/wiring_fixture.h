// A small document for the planner tests: named parts with score channels, and banks built member by member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/racks/instrument_rack.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_wiring_tests {

using namespace quova_app_wiring;
using quova_app_racks::BankMeta;
using quova_app_racks::InstrumentRack;
using quova_app_racks::RackMemberOutput;
using quova_app_racks::RackMemberRoute;
using quova_app_racks::RackMidiRoute;
using quova_app_racks::UnplacedSlot;

inline constexpr Lang kEn = Lang::English;
inline constexpr const char* kPath = "/plugins/Orchestra.vst3";
inline constexpr const char* kClass = "0123456789ABCDEF0123456789ABCDEF";

/// Channels here are 1 to 16, as the musician sees them.
inline RackMemberRoute member(std::size_t part, std::uint8_t channel, std::uint32_t bus,
                              std::optional<std::string> label = std::nullopt) {
    // Pass a channel of at least 1: a 0 would wrap to 255 in the cast. Channel 1 is stored as 0,
    // while the bus number is stored unchanged.
    RackMemberRoute m;
    m.part_index = part;
    m.instrument_label = std::move(label);
    m.midi.value = RackMidiRoute::Explicit{static_cast<std::uint8_t>(channel - 1)};
    m.output.value = RackMemberOutput::Bus{bus};
    return m;
}

// Holds a channel and a bus for a voice key instead of a part index. The channel is converted from
// 1 to 16 as in member.
inline UnplacedSlot reserved(std::string key, std::uint8_t channel, std::uint32_t bus) {
    UnplacedSlot slot;
    slot.voice_key = std::move(key);
    slot.midi.value = RackMidiRoute::Explicit{static_cast<std::uint8_t>(channel - 1)};
    slot.output.value = RackMemberOutput::Bus{bus};
    return slot;
}

// The id identifies the rack and the number is the one shown for the bank; they need not agree.
// All banks made here share one plug-in path and class, so a test must tell them apart by id or
// number.
inline InstrumentRack bank(quova_app_racks::RackId id, std::uint16_t number, std::vector<RackMemberRoute> members,
                           std::optional<std::string> name = std::nullopt) {
    InstrumentRack rack;
    rack.id = id;
    rack.path = kPath;
    rack.uid = quova_app_racks::RackClassRef::explicit_text(kClass);
    rack.members = std::move(members);
    rack.bank = BankMeta{.number = number, .name = std::move(name)};
    return rack;
}

// Uses another plug-in path than the banks, so a rack with its own instrument for one part cannot
// be mistaken for one of them.
inline InstrumentRack dedicated(quova_app_racks::RackId id, std::size_t part) {
    return InstrumentRack::dedicated_compatibility(
        id, part, quova_app_racks::PartInstrument{"", "/plugins/Piano.vst3", {}, nullptr});
}

/// An orchestra catalog row declaring this many output buses.
inline quova_app_catalog::InstrumentInfo orchestra_row(std::uint32_t outputs) {
    // Path and class repeat those of the test banks, so the row describes the plug-in they use.
    quova_app_catalog::InstrumentInfo row;
    row.uid = kClass;
    row.name = "Orchestra";
    row.vendor = "Example";
    row.path = kPath;
    row.capabilities.audio_output_buses = outputs;
    // Taken from the library's own constant, so the row stays current when the hosting library's
    // version changes.
    row.capabilities.provenance.kavlo_version = std::string(quova_app_catalog::kHostingLibraryVersion);
    return row;
}

inline NewBankPlugin orchestra() {
    return {kPath, kClass, "Orchestra", quova_app_racks::BankAdmission::Curated};
}

// Owns the lists that state() presents to the planner. Tests fill in racks, parked and frozen
// directly, without applying a plan.
struct Doc {
    std::vector<WiringPart> parts;
    std::vector<InstrumentRack> racks;
    std::vector<InstrumentRack> parked;
    std::vector<bool> frozen;
    bool playing = false;

    /// Parts named P0, P1, ... with the given score channels.
    static Doc with_parts(std::vector<std::optional<std::uint8_t>> channels) {
        Doc doc;
        // For channels 1 and none this gives P0 with score channel 1 and P1 without one.
        for (std::size_t i = 0; i < channels.size(); ++i)
            doc.parts.push_back({"P" + std::to_string(i), channels[i], std::nullopt});
        return doc;
    }
    // Both generations are fixed at 0, so changing the lists does not make an earlier plan look
    // out of date.
    [[nodiscard]] WiringState state() const { return {parts, frozen, racks, parked, playing, 0, 0}; }
};

}  // namespace quova_app_wiring_tests
