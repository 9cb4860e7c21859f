/*
 * Resolves a rack's plug-in class, compares instruments and racks, and reduces a rack's routing to
 * 64-bit signatures. Both signatures begin with the same plug-in digest and then differ in how
 * they treat members: the lifecycle one hashes them in list order with their part indexes, the
 * editor one as a sorted set of route digests. Neither takes in the plug-in state, so a state
 * change alone leaves both as they were. Conversion to and from a single part's instrument shares
 * the component instead of copying it.
 */
#include "quova/app/racks/instrument_rack.h"

#include <algorithm>

#include "base/debug_text.h"
#include "base/siphash.h"

namespace quova_app_racks {

namespace ic = quova_audio::instrument_component;

std::string RackClassResolveError::message() const {
    if (text.empty()) {
        return "shared rack requires an explicit VST3 class ID";
    }
    return "invalid VST3 class ID " + base::debug_text(text);
}

// The view points into this object's own string, so it must not outlive the reference or a change
// to its value.
std::string_view RackClassRef::text() const {
    if (const auto* given = std::get_if<Explicit>(&value)) {
        return given->text;
    }
    return {};
}

base::Result<kavlo::id::ClassId, RackClassResolveError> RackClassRef::resolve_explicit() const {
    const auto* given = std::get_if<Explicit>(&value);
    if (given == nullptr) {
        // The default error has an empty text, which message() takes to mean that no class was
        // given.
        return base::fail(RackClassResolveError{});
    }
    auto parsed = kavlo::id::ClassId::from_str(given->text);
    if (!parsed) {
        return base::fail(RackClassResolveError{given->text});
    }
    return *parsed;
}

namespace {

// Bytes go in lowest first whatever the host's byte order: 0x01020304 is fed as 04, 03, 02, 01.
void feed_u32(base::SipHasher13& h, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = static_cast<std::uint8_t>(value >> (8 * i));
        h.update(std::span<const std::uint8_t>(&byte, 1));
    }
}

void feed_u8(base::SipHasher13& h, std::uint8_t value) {
    h.update(std::span<const std::uint8_t>(&value, 1));
}

void feed_plugin(base::SipHasher13& h, const InstrumentRack& rack) {
    h.update_u64(rack.id);
    h.update_u64(rack.component ? 1 : 0);
    if (rack.component) {
        h.update_u64(std::hash<InstrumentComponent>{}(*rack.component));
    }
    ic::feed_path(h, rack.path);
    if (const auto* given = std::get_if<RackClassRef::Explicit>(&rack.uid.value)) {
        // The tag keeps an explicit but empty class text distinct from an unspecified class.
        h.update_u64(0);
        ic::feed_text(h, given->text);
    } else {
        h.update_u64(1);
    }
}

void feed_route(base::SipHasher13& h, std::uint32_t event_bus, const RackMidiRoute& midi,
                const RackMemberOutput& output) {
    feed_u32(h, event_bus);
    // The variant index goes in before the payload, so explicit channel 0 (index 0, then 0)
    // differs from a preserved source channel (index 1 alone). Reordering the alternatives would
    // therefore change both signatures.
    h.update_u64(midi.value.index());
    if (const auto* channel = std::get_if<RackMidiRoute::Explicit>(&midi.value)) {
        feed_u8(h, channel->channel);
    }
    h.update_u64(output.value.index());
    if (const auto* bus = std::get_if<RackMemberOutput::Bus>(&output.value)) {
        feed_u32(h, bus->output_bus);
    }
}

std::uint64_t route_digest(std::uint32_t event_bus, const RackMidiRoute& midi, const RackMemberOutput& output) {
    base::SipHasher13 h(0, 0);
    feed_route(h, event_bus, midi, output);
    return h.finish();
}

}  // namespace

bool same_component(const SharedComponent& a, const SharedComponent& b) {
    // Also settles the case where both are null; past this point a single null means different.
    if (a == b) {
        return true;
    }
    return a && b && *a == *b;
}

bool same_instrument_route(const std::optional<PartInstrument>& a, const std::optional<PartInstrument>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return same_component(a->component, b->component) && a->uid == b->uid && a->path == b->path;
}

bool InstrumentRack::has_dedicated_shape() const {
    return is_dedicated_shape(members, returns.size());
}

bool is_dedicated_shape(std::span<const RackMemberRoute> members, std::size_t return_count) {
    if (members.size() != 1 || return_count != 0) {
        return false;
    }
    const RackMemberRoute& only = members.front();
    // The alternatives themselves must match: a lone member on explicit channel 0, or on output
    // bus 0, is not dedicated.
    return only.event_bus == 0 && std::holds_alternative<RackMidiRoute::PreserveSourceChannel>(only.midi.value) &&
           std::holds_alternative<RackMemberOutput::AllBusesDownmix>(only.output.value);
}

std::uint64_t InstrumentRack::lifecycle_route_signature() const {
    base::SipHasher13 h(0, 0);
    feed_plugin(h, *this);
    for (const RackMemberRoute& member : members) {
        h.update_u64(member.part_index);
        feed_route(h, member.event_bus, member.midi, member.output);
    }
    for (const RackReturnRoute& ret : returns) {
        feed_u32(h, ret.id);
        feed_u32(h, ret.output_bus);
    }
    // A rack without a bank and a bank with per-part outputs both feed 0.
    feed_u8(h, bank && bank->output_mode == BankOutputMode::SharedMain ? 1 : 0);
    return h.finish();
}

std::uint64_t InstrumentRack::editor_signature() const {
    base::SipHasher13 h(0, 0);
    feed_plugin(h, *this);
    std::vector<std::uint64_t> routes;
    routes.reserve(members.size() + (bank ? bank->unplaced.size() : 0));
    for (const RackMemberRoute& member : members) {
        routes.push_back(route_digest(member.event_bus, member.midi, member.output));
    }
    if (bank) {
        for (const UnplacedSlot& slot : bank->unplaced) {
            routes.push_back(route_digest(slot.event_bus, slot.midi, slot.output));
        }
    }
    // Sorting removes the list order. Parking a member moves its digest from the members to the
    // unplaced slots, and the sorted list stays the same; duplicates are kept, so two equal routes
    // still count as two.
    std::ranges::sort(routes);
    h.update_u64(routes.size());
    for (std::uint64_t route : routes) {
        h.update_u64(route);
    }
    for (const RackReturnRoute& ret : returns) {
        feed_u32(h, ret.id);
        feed_u32(h, ret.output_bus);
    }
    return h.finish();
}

InstrumentRack InstrumentRack::dedicated_compatibility(RackId id, std::size_t part_index, PartInstrument instrument) {
    InstrumentRack rack;
    rack.id = id;
    rack.component = std::move(instrument.component);
    rack.path = std::move(instrument.path);
    rack.state = std::move(instrument.state);
    // An empty uid stays Unspecified, undoing what project_part_instrument() does when it writes
    // Unspecified as an empty text.
    if (!instrument.uid.empty()) {
        rack.uid = RackClassRef::explicit_text(std::move(instrument.uid));
    }
    // The defaults of the other fields (event bus 0, source channels kept, all buses downmixed)
    // are what give the rack its dedicated shape.
    RackMemberRoute member;
    member.part_index = part_index;
    rack.members.push_back(std::move(member));
    return rack;
}

PartInstrument InstrumentRack::project_part_instrument() const {
    return PartInstrument{std::string(uid.text()), path, state, component};
}

const InstrumentRack* rack_with_id(std::span<const InstrumentRack> racks, RackId id) {
    auto at = std::ranges::find(racks, id, &InstrumentRack::id);
    // The result points into the caller's list and dangles once that list is reallocated or
    // reordered.
    return at == racks.end() ? nullptr : &*at;
}

bool operator==(const InstrumentRack& a, const InstrumentRack& b) {
    // Written out because a defaulted comparison would compare the component pointers, and racks
    // holding equal components in separate allocations would differ.
    return a.id == b.id && same_component(a.component, b.component) && a.path == b.path && a.uid == b.uid &&
           a.state == b.state && a.members == b.members && a.returns == b.returns && a.bank == b.bank;
}

}  // namespace quova_app_racks
