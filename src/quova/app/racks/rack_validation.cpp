/*
 * Checks a list of racks and reports every fault as data instead of stopping at the first.
 * validate_racks walks the list with check_rack, which shares two containers across racks, the ids
 * seen so far and the first owner of each part, so list order decides which of two clashing racks
 * gets the fault. A second walk adds up the returns of the racks that neither carry a fault nor
 * share a part, and refuses those that no longer fit. new_rack_faults and invalid_rack_ids build
 * on that result, while the remaining functions answer questions about one rack or turn faults and
 * racks into text.
 */
#include "quova/app/racks/rack_validation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "base/overloaded.h"
#include "base/utf8.h"

namespace quova_app_racks {

namespace {

// Indexed by the kind's position in RackValidationFaultKind.
constexpr std::string_view kFaultNames[] = {
    "DuplicateRackId",
    "EmptyPluginPath",
    "InvalidExplicitClassId",
    "AudioUnitMustBeDedicated",
    "EmptyMembers",
    "DuplicatePart",
    "PartIndexOutOfRange",
    "UnsupportedEventBus",
    "CompatibilityRouteMustBeDedicated",
    "DuplicateMidiChannel",
    "DuplicateReturnId",
    "DuplicateOutputBus",
    "InvalidReturnGain",
    "InvalidReturnPan",
    "ReturnTelemetryCapacityExceeded",
    "SharedOutputWithoutMainReturn",
};
// Names are looked up by variant index, and this catches a differing count. It cannot catch two
// entries in the wrong order, so a new kind must go at the same position in both lists.
static_assert(std::size(kFaultNames) == std::variant_size_v<RackValidationFaultKind>);

std::string return_id_text(RackReturnId id) {
    return "RackReturnId(" + std::to_string(id) + ")";
}

// The fields of a kind as "name: value" pairs; empty for a kind without fields.
std::string field_text(const RackValidationFaultKind& kind) {
    // The generic lambda at the end takes the kinds that have no overload of their own. A new kind
    // with fields therefore compiles without one, but its text would be the bare name.
    return std::visit(
        base::overloaded{
            [](const fault::DuplicatePart& f) { return "part_index: " + std::to_string(f.part_index); },
            [](const fault::PartIndexOutOfRange& f) { return "part_index: " + std::to_string(f.part_index); },
            [](const fault::UnsupportedEventBus& f) { return "event_bus: " + std::to_string(f.event_bus); },
            [](const fault::DuplicateMidiChannel& f) { return "channel: " + std::to_string(f.channel); },
            [](const fault::DuplicateReturnId& f) { return "return_id: " + return_id_text(f.return_id); },
            [](const fault::DuplicateOutputBus& f) { return "output_bus: " + std::to_string(f.output_bus); },
            [](const fault::InvalidReturnGain& f) { return "return_id: " + return_id_text(f.return_id); },
            [](const fault::InvalidReturnPan& f) { return "return_id: " + return_id_text(f.return_id); },
            [](const fault::ReturnTelemetryCapacityExceeded& f) {
                return "required: " + std::to_string(f.required) + ", capacity: " + std::to_string(f.capacity);
            },
            [](const auto&) { return std::string(); },
        },
        kind);
}

// One such member marks the whole rack; check_rack then reports it unless the rack has the
// dedicated shape.
bool uses_compatibility_route(const InstrumentRack& rack) {
    for (const RackMemberRoute& member : rack.members) {
        if (std::holds_alternative<RackMidiRoute::PreserveSourceChannel>(member.midi.value) ||
            std::holds_alternative<RackMemberOutput::AllBusesDownmix>(member.output.value)) {
            return true;
        }
    }
    return false;
}

bool class_is_invalid(const InstrumentRack& rack) {
    // A component takes precedence: when it is present the uid is not looked at, and the rack is
    // judged by whether the component converts to a native one.
    if (rack.component) {
        return !rack.component->to_native_component().has_value();
    }
    const bool parses = rack.uid.resolve_explicit().has_value();
    if (rack.has_dedicated_shape()) {
        // A dedicated rack may hold a reference that is not Explicit, so a failed parse counts
        // against it only when Explicit is what it holds. A rack of another shape needs a uid that
        // resolves.
        return std::holds_alternative<RackClassRef::Explicit>(rack.uid.value) && !parses;
    }
    return !parses;
}

// The checks of one rack, in the order its faults are reported.
void check_rack(const InstrumentRack& rack, std::set<RackId>& ids, std::map<std::size_t, RackId>& part_owner,
                std::vector<RackValidationFault>& out) {
    // Faults are tied to the rack by id, so a second rack with a repeated id reports under the
    // same id as the first.
    auto emit = [&](RackValidationFaultKind kind) { out.push_back({rack.id, kind}); };
    if (!ids.insert(rack.id).second) {
        emit(fault::DuplicateRackId{});
    }
    const bool audio_unit = is_audio_unit_rack(rack);
    if (!audio_unit && rack.path.empty()) {
        emit(fault::EmptyPluginPath{});
    }
    if (class_is_invalid(rack)) {
        emit(fault::InvalidExplicitClassId{});
    }
    const bool dedicated = rack.has_dedicated_shape();
    if (audio_unit && !dedicated) {
        emit(fault::AudioUnitMustBeDedicated{});
    }
    if (rack.members.empty()) {
        emit(fault::EmptyMembers{});
    }
    if (!dedicated && uses_compatibility_route(rack)) {
        emit(fault::CompatibilityRouteMustBeDedicated{});
    }
    // Channels and buses are unique within one rack, so both sets start empty for each rack. The
    // bus set is filled by the members and then by the returns below, so a return on a member's
    // bus is a duplicate too, apart from the exempted main return.
    std::set<std::uint8_t> channels;
    std::set<std::uint32_t> buses;
    for (const RackMemberRoute& member : rack.members) {
        if (member.part_index > kMaxRackPartIndex) {
            emit(fault::PartIndexOutOfRange{member.part_index});
        }
        // The owner map spans the whole list and emplace keeps the first entry, so the later route
        // gets the fault, even when both are in the same rack. With racks 1 and 2 both on part 5,
        // rack 2 is the one reported.
        if (!part_owner.emplace(member.part_index, rack.id).second) {
            emit(fault::DuplicatePart{member.part_index});
        }
        if (member.event_bus != 0) {
            emit(fault::UnsupportedEventBus{member.event_bus});
        }
        if (const auto* midi = std::get_if<RackMidiRoute::Explicit>(&member.midi.value)) {
            if (!channels.insert(midi->channel).second) {
                emit(fault::DuplicateMidiChannel{midi->channel});
            }
        }
        if (const auto* bus = std::get_if<RackMemberOutput::Bus>(&member.output.value)) {
            if (!buses.insert(bus->output_bus).second) {
                emit(fault::DuplicateOutputBus{bus->output_bus});
            }
        }
    }
    const bool shared_main = is_shared_main(rack);
    if (shared_main) {
        bool main_return = false;
        // One return on bus 0 is enough; a shared-output rack with no returns at all fails this
        // check.
        for (const RackReturnRoute& ret : rack.returns) {
            main_return = main_return || ret.output_bus == 0;
        }
        if (!main_return) {
            emit(fault::SharedOutputWithoutMainReturn{});
        }
    }
    std::set<RackReturnId> return_ids;
    bool main_return_exempted = false;
    for (const RackReturnRoute& ret : rack.returns) {
        if (!return_ids.insert(ret.id).second) {
            emit(fault::DuplicateReturnId{ret.id});
        }
        // The members of a shared-output bank all play into bus 0, which its first bus-0 return carries.
        if (shared_main && ret.output_bus == 0 && !main_return_exempted) {
            main_return_exempted = true;
        } else if (!buses.insert(ret.output_bus).second) {
            emit(fault::DuplicateOutputBus{ret.output_bus});
        }
        if (!is_valid_return_gain(ret.gain)) {
            emit(fault::InvalidReturnGain{ret.id});
        }
        if (!is_valid_return_pan(ret.pan)) {
            emit(fault::InvalidReturnPan{ret.id});
        }
    }
}

// Every rack that routes a part that a different rack routed first, with that first rack.
void add_racks_sharing_parts(std::span<const InstrumentRack> racks, std::set<RackId>& out) {
    // The first owner stays in the map, so with racks 1, 2 and 3 on part 5 both later racks are
    // compared with rack 1 and all three end up in the set. A rack that repeats a part only within
    // itself is not added here.
    std::map<std::size_t, RackId> first_owner;
    for (const InstrumentRack& rack : racks) {
        for (const RackMemberRoute& member : rack.members) {
            auto [at, fresh] = first_owner.emplace(member.part_index, rack.id);
            if (!fresh && at->second != rack.id) {
                out.insert(rack.id);
                out.insert(at->second);
            }
        }
    }
}

}  // namespace

std::string fault_kind_text(const RackValidationFaultKind& kind) {
    std::string text(kFaultNames[kind.index()]);
    std::string fields = field_text(kind);
    if (!fields.empty()) {
        text += " { " + fields + " }";
    }
    return text;
}

bool is_audio_unit_rack(const InstrumentRack& rack) {
    using quova_audio::instrument_component::Vst3Component;
    return rack.component && !std::holds_alternative<Vst3Component>(rack.component->variant());
}

bool is_shared_main(const InstrumentRack& rack) {
    return rack.bank && rack.bank->output_mode == BankOutputMode::SharedMain;
}

bool is_valid_return_gain(float gain) {
    // Both bounds are inclusive, so 0 and kMaxStripGain pass, while NaN and the infinities are
    // refused.
    return std::isfinite(gain) && gain >= 0.0f && gain <= kMaxStripGain;
}

bool is_valid_return_pan(float pan) {
    // Pan runs from -1 to 1 with both ends allowed.
    return std::isfinite(pan) && std::fabs(pan) <= 1.0f;
}

std::vector<RackValidationFault> validate_racks(std::span<const InstrumentRack> racks) {
    std::vector<RackValidationFault> faults;
    std::set<RackId> ids;
    std::map<std::size_t, RackId> part_owner;
    for (const InstrumentRack& rack : racks) {
        check_rack(rack, ids, part_owner, faults);
    }
    // Exclusion goes by id, so two racks with the same id are both left out of the total. Racks
    // sharing a part are added separately because a DuplicatePart fault names the later rack and
    // not the first.
    std::set<RackId> excluded;
    for (const RackValidationFault& f : faults) {
        excluded.insert(f.rack);
    }
    add_racks_sharing_parts(racks, excluded);
    // A rack that would overflow the return meters is refused alone, so later, smaller racks may still fit.
    std::size_t total = 0;
    for (const InstrumentRack& rack : racks) {
        if (excluded.contains(rack.id)) {
            continue;
        }
        // The total grows only when the rack fits. With 4090 returns counted, a rack with 10 needs
        // 4100 and is refused, the total stays at 4090, and a later rack with 6 still fits at
        // exactly 4096.
        const std::size_t required = total + rack.returns.size();
        if (required <= kReturnTelemetryCapacity) {
            total = required;
        } else {
            faults.push_back({rack.id, fault::ReturnTelemetryCapacityExceeded{required, kReturnTelemetryCapacity}});
        }
    }
    return faults;
}

std::vector<RackValidationFault> new_rack_faults(std::span<const InstrumentRack> before,
                                                 std::span<const InstrumentRack> after) {
    const std::vector<RackValidationFault> old_faults = validate_racks(before);
    std::vector<RackValidationFault> added;
    for (RackValidationFault& fault : validate_racks(after)) {
        // Faults are equal when rack id, kind and fields all match. A capacity fault whose
        // required count changed therefore counts as new, while a repeat of a fault the old list
        // already had does not.
        if (std::ranges::find(old_faults, fault) == old_faults.end()) {
            added.push_back(fault);
        }
    }
    return added;
}

std::set<RackId> invalid_rack_ids(std::span<const InstrumentRack> racks) {
    std::set<RackId> ids;
    for (const RackValidationFault& f : validate_racks(racks)) {
        ids.insert(f.rack);
    }
    add_racks_sharing_parts(racks, ids);
    return ids;
}

std::string rack_plugin_name(const InstrumentRack& rack) {
    // The stem drops the last extension, so "Piano.vst3" gives "Piano". An empty path has an empty
    // stem and falls through to the component.
    const std::filesystem::path stem = rack.path.stem();
    if (!stem.empty()) {
        return base::utf8_lossy(stem.native());
    }
    if (rack.component) {
        return std::string(rack.component->display_name());
    }
    return {};
}

std::string rack_notice_name(const InstrumentRack& rack) {
    std::string plugin = rack_plugin_name(rack);
    if (!rack.bank) {
        return plugin;
    }
    const std::string number = std::to_string(rack.bank->number);
    if (rack.bank->name) {
        return *rack.bank->name + " (Bank " + number + ") · " + plugin;
    }
    return "Bank " + number + " · " + plugin;
}

}  // namespace quova_app_racks
