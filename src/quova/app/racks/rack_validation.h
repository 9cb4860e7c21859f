// Which racks of a list may be opened and played: every fault of a rack list, each tied to its rack, the racks
// that cannot run, and the name notices give a rack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quova/app/racks/instrument_rack.h"

namespace quova_app_racks {

/// Part indexes up to this are accepted.
inline constexpr std::size_t kMaxRackPartIndex = 4095;
/// The capacity of the return meters, counted over every valid rack.
inline constexpr std::size_t kReturnTelemetryCapacity = 4096;

namespace fault {
struct DuplicateRackId {
    friend bool operator==(const DuplicateRackId&, const DuplicateRackId&) = default;
};
struct EmptyPluginPath {
    friend bool operator==(const EmptyPluginPath&, const EmptyPluginPath&) = default;
};
struct InvalidExplicitClassId {
    friend bool operator==(const InvalidExplicitClassId&, const InvalidExplicitClassId&) = default;
};
struct AudioUnitMustBeDedicated {
    friend bool operator==(const AudioUnitMustBeDedicated&, const AudioUnitMustBeDedicated&) = default;
};
struct EmptyMembers {
    friend bool operator==(const EmptyMembers&, const EmptyMembers&) = default;
};
struct DuplicatePart {
    std::size_t part_index = 0;
    friend bool operator==(const DuplicatePart&, const DuplicatePart&) = default;
};
struct PartIndexOutOfRange {
    std::size_t part_index = 0;
    friend bool operator==(const PartIndexOutOfRange&, const PartIndexOutOfRange&) = default;
};
struct UnsupportedEventBus {
    std::uint32_t event_bus = 0;
    friend bool operator==(const UnsupportedEventBus&, const UnsupportedEventBus&) = default;
};
struct CompatibilityRouteMustBeDedicated {
    friend bool operator==(const CompatibilityRouteMustBeDedicated&,
                           const CompatibilityRouteMustBeDedicated&) = default;
};
struct DuplicateMidiChannel {
    std::uint8_t channel = 0;
    friend bool operator==(const DuplicateMidiChannel&, const DuplicateMidiChannel&) = default;
};
struct DuplicateReturnId {
    RackReturnId return_id = 0;
    friend bool operator==(const DuplicateReturnId&, const DuplicateReturnId&) = default;
};
struct DuplicateOutputBus {
    std::uint32_t output_bus = 0;
    friend bool operator==(const DuplicateOutputBus&, const DuplicateOutputBus&) = default;
};
struct InvalidReturnGain {
    RackReturnId return_id = 0;
    friend bool operator==(const InvalidReturnGain&, const InvalidReturnGain&) = default;
};
struct InvalidReturnPan {
    RackReturnId return_id = 0;
    friend bool operator==(const InvalidReturnPan&, const InvalidReturnPan&) = default;
};
struct ReturnTelemetryCapacityExceeded {
    std::size_t required = 0;
    std::size_t capacity = 0;
    friend bool operator==(const ReturnTelemetryCapacityExceeded&, const ReturnTelemetryCapacityExceeded&) = default;
};
struct SharedOutputWithoutMainReturn {
    friend bool operator==(const SharedOutputWithoutMainReturn&, const SharedOutputWithoutMainReturn&) = default;
};
}  // namespace fault

using RackValidationFaultKind =
    std::variant<fault::DuplicateRackId, fault::EmptyPluginPath, fault::InvalidExplicitClassId,
                 fault::AudioUnitMustBeDedicated, fault::EmptyMembers, fault::DuplicatePart, fault::PartIndexOutOfRange,
                 fault::UnsupportedEventBus, fault::CompatibilityRouteMustBeDedicated, fault::DuplicateMidiChannel,
                 fault::DuplicateReturnId, fault::DuplicateOutputBus, fault::InvalidReturnGain, fault::InvalidReturnPan,
                 fault::ReturnTelemetryCapacityExceeded, fault::SharedOutputWithoutMainReturn>;

/// The kind as messages show it: `DuplicatePart { part_index: 3 }`, `DuplicateReturnId { return_id:
/// RackReturnId(2) }`, or the bare name for a kind without fields.
[[nodiscard]] std::string fault_kind_text(const RackValidationFaultKind& kind);

struct RackValidationFault {
    RackId rack = 0;
    RackValidationFaultKind kind;
    friend bool operator==(const RackValidationFault&, const RackValidationFault&) = default;
};

/// Every fault of the list, rack by rack in list order, the return-capacity faults last.
[[nodiscard]] std::vector<RackValidationFault> validate_racks(std::span<const InstrumentRack> racks);
/// The faults of the new list that the old list does not have: an edit may fix faults but never add one.
[[nodiscard]] std::vector<RackValidationFault> new_rack_faults(std::span<const InstrumentRack> before,
                                                               std::span<const InstrumentRack> after);
/// The racks named by a fault, and every rack that routes a part another rack routes too.
[[nodiscard]] std::set<RackId> invalid_rack_ids(std::span<const InstrumentRack> racks);

/// The plug-in's name: the bundle's file stem, else the component's display name, else empty.
[[nodiscard]] std::string rack_plugin_name(const InstrumentRack& rack);
/// "Strings (Bank 3) · Kontakt 7", "Bank 3 · Kontakt 7", or the plug-in name for a rack without bank data.
[[nodiscard]] std::string rack_notice_name(const InstrumentRack& rack);

/// True when the component is present and is not a VST 3 component.
[[nodiscard]] bool is_audio_unit_rack(const InstrumentRack& rack);
/// True when the rack is a bank whose members share the main output.
[[nodiscard]] bool is_shared_main(const InstrumentRack& rack);
/// The gain and pan bounds a return must keep.
[[nodiscard]] bool is_valid_return_gain(float gain);
[[nodiscard]] bool is_valid_return_pan(float pan);

}  // namespace quova_app_racks
