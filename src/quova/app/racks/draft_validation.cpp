/*
 * Checks a rack draft for faults and turns faults into editor texts. validate_draft runs the
 * draft-wide checks first, then check_members, then check_returns, and passes one set of claimed
 * output buses through the last two, so a return can collide with a member as well as with another
 * return. Checks append to one list instead of stopping at the first fault, and the order matters
 * because rack_apply_error_message quotes only the front one. Dissolve and Park drafts skip the
 * checks, and ConvertToDedicated drafts stop before the returns.
 */
#include "quova/app/racks/draft_validation.h"

#include <limits>
#include <set>

#include "quova/app/racks/rack_validation.h"

namespace quova_app_racks {

namespace {

using Fault = RackDraftFault;
using FaultKind = RackDraftFault::Kind;

// Counted from 1, as the editor shows them; the largest value stays as it is.
template <class T>
std::string one_based(std::uint64_t value) {
    // T sets the ceiling: for std::uint8_t, 0 gives "1", 254 gives "255" and 255 stays "255". For
    // a 64-bit T the clamp also keeps value + 1 from wrapping round to 0.
    const std::uint64_t top = std::numeric_limits<T>::max();
    return std::to_string(value >= top ? top : value + 1);
}

// One such member is enough, through either its MIDI route or its output route.
bool uses_compatibility_route(const std::vector<RackMemberRoute>& members) {
    for (const RackMemberRoute& m : members) {
        if (std::holds_alternative<RackMidiRoute::PreserveSourceChannel>(m.midi.value) ||
            std::holds_alternative<RackMemberOutput::AllBusesDownmix>(m.output.value)) {
            return true;
        }
    }
    return false;
}

// A draft with a dedicated shape is at fault only when it holds an explicit class ID that does not
// resolve; its other forms of reference pass. Any other draft needs a class ID that resolves
// explicitly.
bool class_is_invalid(const RackDraft& draft) {
    const bool parses = draft.plugin.uid.resolve_explicit().has_value();
    if (draft.has_dedicated_shape()) {
        return std::holds_alternative<RackClassRef::Explicit>(draft.plugin.uid.value) && !parses;
    }
    return !parses;
}

// Without runtime evidence nothing is known about the buses, so nothing is reported. With channel
// counts {2, 0}, bus 0 passes, bus 1 is silent and bus 2 is missing.
void check_runtime_bus(std::uint32_t bus, const RackRuntimeLayoutEvidence& runtime, std::vector<Fault>& out) {
    if (!runtime.bus_channels) {
        return;
    }
    // The range test must come first, as the next branch indexes the vector with the same number.
    if (bus >= runtime.bus_channels->size()) {
        out.push_back({FaultKind::RuntimeOutputBusMissing, bus});
    } else if ((*runtime.bus_channels)[bus] == 0) {
        out.push_back({FaultKind::RuntimeOutputBusSilent, bus});
    }
}

// Leaves in buses every output bus the members claim, for check_returns to continue with. Each
// repeat after the first is reported, so three members on one part give two DuplicatePart faults.
void check_members(const RackDraft& draft, const RackRuntimeLayoutEvidence& runtime, std::set<std::uint32_t>& buses,
                   std::vector<Fault>& out) {
    const bool converting = draft.disposition == RackDraftDisposition::ConvertToDedicated;
    std::set<std::size_t> parts;
    std::set<std::uint8_t> channels;
    for (const RackMemberRoute& m : draft.members) {
        if (!parts.insert(m.part_index).second) {
            out.push_back({FaultKind::DuplicatePart, m.part_index});
        }
        if (converting) {
            continue;  // each member becomes its own instance: only the parts must be distinct
        }
        if (m.event_bus != 0) {
            out.push_back({FaultKind::UnsupportedEventBus, m.event_bus});
        }
        // Only explicit channels are claimed; members that preserve the source channel cannot
        // collide with each other.
        if (const auto* midi = std::get_if<RackMidiRoute::Explicit>(&m.midi.value)) {
            if (!channels.insert(midi->channel).second) {
                out.push_back({FaultKind::DuplicateMidiChannel, midi->channel});
            }
        }
        // A downmix member names no single bus and claims none. The layout check and the duplicate
        // check are independent, so one bus can produce both faults.
        if (const auto* bus = std::get_if<RackMemberOutput::Bus>(&m.output.value)) {
            check_runtime_bus(bus->output_bus, runtime, out);
            if (!buses.insert(bus->output_bus).second) {
                out.push_back({FaultKind::DuplicateOutputBus, bus->output_bus});
            }
        }
    }
}

// Expects buses to hold the members' claims already, so check_members has to run before it.
void check_returns(const RackDraft& draft, const RackRuntimeLayoutEvidence& runtime, std::set<std::uint32_t>& buses,
                   std::vector<Fault>& out) {
    if (draft.returns.size() > kReturnTelemetryCapacity) {
        // The count and the limit both travel in the fault because the text shows both. The
        // returns beyond the limit are still checked below.
        out.push_back({FaultKind::ReturnCapacityExceeded, draft.returns.size(), kReturnTelemetryCapacity});
    }
    // A draft without a bank is never shared-main; the test of the optional also guards the access
    // to output_mode.
    const bool shared_main = draft.bank && draft.bank->output_mode == BankOutputMode::SharedMain;
    if (shared_main &&
        std::ranges::none_of(draft.returns, [](const DraftReturnRoute& r) { return r.output_bus == 0; })) {
        out.push_back({FaultKind::SharedOutputWithoutMainReturn});
    }
    bool main_exempted = false;
    for (const DraftReturnRoute& r : draft.returns) {
        check_runtime_bus(r.output_bus, runtime, out);
        // The members of a shared-output bank play into bus 0, which its first bus-0 return carries.
        if (shared_main && r.output_bus == 0 && !main_exempted) {
            // Without this exemption, a member that already claimed bus 0 would make the bank's
            // required main return a duplicate.
            main_exempted = true;
        } else if (!buses.insert(r.output_bus).second) {
            out.push_back({FaultKind::DuplicateOutputBus, r.output_bus});
        }
        if (!is_valid_return_gain(r.gain)) {
            // Gain and pan faults point to the return by its id and leave value at 0, since their
            // texts take no number.
            out.push_back({.kind = FaultKind::InvalidReturnGain, .return_id = r.id});
        }
        if (!is_valid_return_pan(r.pan)) {
            out.push_back({.kind = FaultKind::InvalidReturnPan, .return_id = r.id});
        }
    }
}

}  // namespace

// Keeps the pattern apart from its arguments so the pattern can serve as a translation key. The
// switch has no default, which lets a compiler warn when a new kind lacks a text.
RackFaultText rack_fault_text(const RackDraftFault& fault) {
    const auto value = fault.value;
    switch (fault.kind) {
        case FaultKind::EmptyMembers:
            return {"Attach at least one part.", {}};
        case FaultKind::UnsupportedEventBus:
            // The event bus number appears as stored, so 1 reads "Event bus 1", while parts,
            // channels and output buses are shifted by one.
            return {"Event bus {} is not supported.", {std::to_string(value)}};
        case FaultKind::DuplicatePart:
            // The fault holds a widened 64-bit value; the template argument restores the width of
            // the original field, and with it the point where counting stops.
            return {"Part {} is attached more than once.", {one_based<std::size_t>(value)}};
        case FaultKind::DuplicateMidiChannel:
            return {"MIDI channel {} is used more than once.", {one_based<std::uint8_t>(value)}};
        case FaultKind::DuplicateOutputBus:
            return {"Output bus {} has more than one destination.", {one_based<std::uint32_t>(value)}};
        case FaultKind::RuntimeOutputBusMissing:
            return {"Runtime output bus {} does not exist.", {one_based<std::uint32_t>(value)}};
        case FaultKind::RuntimeOutputBusSilent:
            return {"Runtime output bus {} has no channels.", {one_based<std::uint32_t>(value)}};
        case FaultKind::EmptyPluginPath:
            return {"The plugin path is invalid.", {}};
        case FaultKind::InvalidClassId:
            return {"The plugin class ID is invalid.", {}};
        case FaultKind::CompatibilityRouteMustBeDedicated:
            return {"Compatibility routing is available only for dedicated instances.", {}};
        case FaultKind::InvalidReturnGain:
            return {"A return gain is invalid.", {}};
        case FaultKind::InvalidReturnPan:
            return {"A return pan is invalid.", {}};
        case FaultKind::ReturnCapacityExceeded:
            return {"{} returns exceed the meter capacity of {}.",
                    {std::to_string(value), std::to_string(fault.capacity)}};
        case FaultKind::ParkRequiresBank:
            return {"Only a bank can be parked.", {}};
        case FaultKind::SharedOutputWithoutMainReturn:
            return {"A shared-output bank needs a return on its main output.", {}};
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Replaces the markers from left to right: "{} returns exceed the meter capacity of {}." with "9"
// and "8" becomes "9 returns exceed the meter capacity of 8." A marker with no argument left is
// dropped, and surplus arguments are ignored.
std::string RackFaultText::filled() const {
    std::string out;
    std::size_t next = 0;
    std::string_view rest = pattern;
    for (auto at = rest.find("{}"); at != std::string_view::npos; at = rest.find("{}")) {
        out += rest.substr(0, at);
        if (next < arguments.size()) {
            out += arguments[next++];
        }
        // Steps past the text already copied and the two-character marker. Arguments go only into
        // out, so braces inside one are not taken for a marker.
        rest.remove_prefix(at + 2);
    }
    out += rest;
    return out;
}

std::string rack_fault_message(const RackDraftFault& fault) {
    return rack_fault_text(fault).filled();
}

RackDraftValidation validate_draft(const RackDraft& draft, const RackRuntimeLayoutEvidence& runtime,
                                   const RackCatalogEvidence& catalog) {
    // The catalog's advisories are passed on for every disposition and do not count as faults.
    RackDraftValidation result{{}, catalog.advisories};
    if (draft.disposition == RackDraftDisposition::Dissolve || draft.disposition == RackDraftDisposition::Park) {
        return result;  // the routing goes away with the rack
    }
    std::vector<Fault>& out = result.faults;
    if (draft.plugin.path.empty()) {
        out.push_back({FaultKind::EmptyPluginPath});
    }
    // A parked bank may come back with no parts attached.
    if (draft.members.empty() && !draft.restoring_parked) {
        out.push_back({FaultKind::EmptyMembers});
    }
    if (class_is_invalid(draft)) {
        out.push_back({FaultKind::InvalidClassId});
    }
    // Applies only to a kept rack that several parts may share; a draft being converted gives each
    // member its own instance and is exempt.
    if (draft.disposition == RackDraftDisposition::Keep && !draft.has_dedicated_shape() &&
        uses_compatibility_route(draft.members)) {
        out.push_back({FaultKind::CompatibilityRouteMustBeDedicated});
    }
    // Shared by both checks below, so an output bus gets one destination across members and
    // returns together.
    std::set<std::uint32_t> buses;
    check_members(draft, runtime, buses, out);
    if (draft.disposition == RackDraftDisposition::ConvertToDedicated) {
        return result;
    }
    check_returns(draft, runtime, buses, out);
    return result;
}

std::string rack_apply_error_message(RackApplyError error, const std::vector<RackDraftFault>& faults) {
    switch (error) {
        case RackApplyError::Stale:
            return "Rack routing was not applied because the instrument routing changed; review the retained draft, "
                   "then reopen routing before applying.";
        case RackApplyError::TargetMissing:
            return "This bank no longer exists.";
        case RackApplyError::DraftFaults:
            // The caller may report DraftFaults with an empty list, and front() on an empty vector
            // is undefined.
            if (faults.empty()) {
                return "Rack routing was not applied.";
            }
            return "Rack routing was not applied: " + rack_fault_message(faults.front());
        case RackApplyError::InvalidWiring:
            return "Rack routing was not applied: the resulting wiring is invalid.";
        case RackApplyError::RackIdsExhausted:
        case RackApplyError::ReturnIdsExhausted:
            return "Rack routing was not applied: this session has no identifiers left.";
    }
    // Each enumerator returns above, so only a value outside the enumeration gets an empty text.
    return {};
}

}  // namespace quova_app_racks
