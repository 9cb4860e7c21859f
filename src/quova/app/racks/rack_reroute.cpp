/*
 * Works out what a routing change does to racks that already exist. classify names the first
 * difference between an old and a new rack, and can_carry adds the test that the new routes fit a
 * given layout. affected_channel_mask finds the MIDI channels whose listeners differ.
 * project_owner_racks shows how racks would stand with a draft applied, working on copies and
 * leaving the document as it is.
 */
#include "quova/app/racks/rack_reroute.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <variant>

#include "quova/app/racks/rack_outputs.h"
#include "quova/app/racks/rack_validation.h"

namespace quova_app_racks {

namespace {

constexpr unsigned kMidiChannels = 16;

bool listens_on(const RackMemberRoute& member, unsigned channel) {
    if (const auto* midi = std::get_if<RackMidiRoute::Explicit>(&member.midi.value)) {
        return midi->channel == channel;
    }
    return true;  // preserving the source channel hears every channel
}

// A listener is known by its voice key (its part index when it has none), its event bus and its routes, so that
// renumbered parts and reordered members do not count as a change.
using ListenerKey = std::tuple<std::variant<std::string, std::size_t>, std::uint32_t, bool, std::size_t, std::uint32_t>;

ListenerKey listener_key(const RackMemberRoute& member) {
    const auto* bus = std::get_if<RackMemberOutput::Bus>(&member.output.value);
    std::variant<std::string, std::size_t> who = member.part_index;
    if (member.voice_key) {
        who = *member.voice_key;
    }
    // The output's variant index is part of the key because an output that is no bus also ends in
    // 0; without the index it would look the same as bus 0.
    return {who, member.event_bus, std::holds_alternative<RackMidiRoute::PreserveSourceChannel>(member.midi.value),
            member.output.value.index(), bus ? bus->output_bus : 0};
}

std::set<ListenerKey> listeners(const InstrumentRack& rack, unsigned channel) {
    // A set, so member order and equal keys do not affect the comparison.
    std::set<ListenerKey> keys;
    for (const RackMemberRoute& member : rack.members) {
        if (listens_on(member, channel)) {
            keys.insert(listener_key(member));
        }
    }
    return keys;
}

// Pending returns numbered after the largest return id the rack or the draft knows.
std::vector<RackReturnRoute> projected_returns(const RackDraft& draft, const InstrumentRack& rack) {
    // Wider than a return id, so counting past the largest id shows up as a larger number and does
    // not wrap. The rack's own returns are counted too, so an id the draft removed is not used
    // again: with 2 and 5 in the rack and 5 removed, two pending returns get 6 and 7.
    std::uint64_t next = 0;
    for (const RackReturnRoute& ret : rack.returns) {
        next = std::max<std::uint64_t>(next, ret.id);
    }
    for (const DraftReturnRoute& ret : draft.returns) {
        if (ret.id.kind == DraftReturnId::Kind::Existing) {
            next = std::max<std::uint64_t>(next, ret.id.number);
        }
    }
    std::vector<RackReturnRoute> out;
    for (const DraftReturnRoute& ret : draft.returns) {
        RackReturnRoute route{.label = ret.label, .gain = ret.gain, .pan = ret.pan, .mute = ret.mute, .solo = ret.solo};
        route.output_bus = ret.output_bus;
        if (ret.id.kind == DraftReturnId::Kind::Existing) {
            route.id = ret.id.number;
        } else if (++next <= std::numeric_limits<RackReturnId>::max()) {
            route.id = static_cast<RackReturnId>(next);
        } else {
            // No id is left for this return, so the projection goes on without it.
            continue;
        }
        out.push_back(std::move(route));
    }
    return out;
}

}  // namespace

// The order of the tests decides the answer when several things changed: a rack that leaves the
// dedicated shape and also changes its plug-in is LeftDedicated. The null test must stay first, as
// all the others read new_rack.
RerouteClass classify(const InstrumentRack& old_rack, const InstrumentRack* new_rack) {
    if (new_rack == nullptr) {
        return RerouteClass::Removed;
    }
    if (old_rack.id != new_rack->id) {
        return RerouteClass::DifferentRack;
    }
    const bool was_dedicated = old_rack.has_dedicated_shape();
    const bool is_dedicated = new_rack->has_dedicated_shape();
    if (was_dedicated && !is_dedicated) {
        return RerouteClass::LeftDedicated;
    }
    if (is_dedicated && !was_dedicated) {
        return RerouteClass::BecameDedicated;
    }
    if (old_rack.path != new_rack->path || old_rack.uid != new_rack->uid ||
        !same_component(old_rack.component, new_rack->component)) {
        return RerouteClass::PluginChanged;
    }
    if (old_rack.state.content_hash() != new_rack->state.content_hash()) {
        return RerouteClass::StateChanged;
    }
    if (old_rack.lifecycle_route_signature() == new_rack->lifecycle_route_signature()) {
        return RerouteClass::Unchanged;
    }
    return RerouteClass::RouteOnly;
}

bool can_carry(const InstrumentRack& old_rack, const InstrumentRack* new_rack, std::span<const std::size_t> layout) {
    // The order matters: a null new rack is classed as Removed, and the dereference on the right
    // relies on worker_may_carry refusing that class.
    return worker_may_carry(classify(old_rack, new_rack)) && routes_fit_layout(*new_rack, layout);
}

bool routes_fit_layout(const InstrumentRack& rack, std::span<const std::size_t> layout) {
    const std::vector<std::uint64_t> parts = member_part_indexes(rack);
    const std::vector<RackOutputRoute> routes = rack_output_routes(rack);
    return quova_audio::rack_worker::validate_rack_output_routes(parts, layout, routes).has_value();
}

ChannelMask affected_channel_mask(const InstrumentRack& a, const InstrumentRack& b) {
    // The listener keys do not hold the output mode, so a change of mode is tracked apart and
    // marks each channel that has a listener before or after.
    const bool shared_flip = is_shared_main(a) != is_shared_main(b);
    ChannelMask mask = 0;
    for (unsigned channel = 0; channel < kMidiChannels; ++channel) {
        const std::set<ListenerKey> before = listeners(a, channel);
        const std::set<ListenerKey> after = listeners(b, channel);
        if (before != after || (shared_flip && !(before.empty() && after.empty()))) {
            // Channels count from 0, one bit each: a lone member moved from channel 2 to channel 5
            // marks both, giving 0x0024.
            mask = static_cast<ChannelMask>(mask | (1u << channel));
        }
    }
    return mask;
}

// Gives one entry for each id, in the order asked. An empty value means that no active rack has
// the id, or that none would be left under it.
std::vector<std::pair<RackId, std::optional<InstrumentRack>>> project_owner_racks(const RackDraft& draft,
                                                                                  const RackDocumentView& document,
                                                                                  std::span<const RackId> ids) {
    std::set<std::size_t> drafted_parts;
    for (const RackMemberRoute& member : draft.members) {
        drafted_parts.insert(member.part_index);
    }
    const bool keep = draft.disposition == RackDraftDisposition::Keep;
    std::vector<std::pair<RackId, std::optional<InstrumentRack>>> out;
    for (RackId id : ids) {
        const InstrumentRack* rack = rack_with_id(document.active, id);
        if (rack == nullptr) {
            out.emplace_back(id, std::nullopt);
        } else if (draft.rack_id != id) {
            // A draft that does not keep its rack takes no parts from others. A draft for a new
            // rack has no rack_id, so every listed rack counts as another rack here.
            if (!keep) {
                out.emplace_back(id, *rack);
                continue;
            }
            InstrumentRack left = *rack;
            std::erase_if(left.members, [&](const RackMemberRoute& m) { return drafted_parts.contains(m.part_index); });
            // A rack that loses all its members to the draft disappears: with parts 1 and 2, a
            // draft holding 2 leaves it 1, and a draft holding both leaves nothing.
            out.emplace_back(id, left.members.empty() ? std::nullopt : std::optional(std::move(left)));
        } else if (!keep) {
            out.emplace_back(id, std::nullopt);
        } else {
            // Starts from the document's rack, so whatever is not replaced below stays as it was,
            // including the bank when the draft has none.
            InstrumentRack projected = *rack;
            projected.members = draft.members;
            projected.returns = projected_returns(draft, *rack);
            if (draft.bank) {
                projected.bank = draft.bank;
            }
            out.emplace_back(id, std::move(projected));
        }
    }
    return out;
}

}  // namespace quova_app_racks
