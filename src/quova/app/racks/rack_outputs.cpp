/*
 * Flattens a rack into the lists its worker takes: output routes, return mixes and part indexes.
 * Each list follows the order of the rack's members or returns, and that order matters, because
 * same_destination_topology compares destinations place by place.
 */
#include "quova/app/racks/rack_outputs.h"

#include <algorithm>

#include "quova/app/racks/rack_validation.h"

namespace quova_app_racks {

namespace rw = quova_audio::rack_worker;

std::vector<RackOutputRoute> rack_output_routes(const InstrumentRack& rack) {
    std::vector<RackOutputRoute> routes;
    if (!is_shared_main(rack)) {
        for (const RackMemberRoute& member : rack.members) {
            // Stands for a member whose output names no single bus; a chosen bus replaces it
            // below.
            rw::RackOutput output = rw::AllBusesDownmix{};
            if (const auto* bus = std::get_if<RackMemberOutput::Bus>(&member.output.value)) {
                output = rw::OutputBus{bus->output_bus};
            }
            routes.push_back({output, rw::MemberPartDestination{member.part_index}});
        }
    }
    for (const RackReturnRoute& ret : rack.returns) {
        routes.push_back(
            {rw::OutputBus{ret.output_bus}, rw::RackReturnDestination{ret.id, ret.gain, ret.pan, ret.mute, ret.solo}});
    }
    return routes;
}

bool same_destination_topology(std::span<const RackOutputDestination> a, std::span<const RackOutputDestination> b) {
    return std::ranges::equal(a, b, [](const RackOutputDestination& x, const RackOutputDestination& y) {
        // Checked first, so that both sides hold the same alternative and the std::get calls below
        // cannot throw.
        if (x.index() != y.index()) {
            return false;
        }
        if (const auto* part = std::get_if<rw::MemberPartDestination>(&x)) {
            return part->part == std::get<rw::MemberPartDestination>(y).part;
        }
        // Gain, pan, mute and solo are left out, so a changed mix alone keeps the topology the
        // same.
        return std::get<rw::RackReturnDestination>(x).return_id == std::get<rw::RackReturnDestination>(y).return_id;
    });
}

bool same_rack_lifecycle_identity(const InstrumentRack& a, const InstrumentRack& b) {
    // Compares the stored content hashes, not the bytes, so a large state costs no more than a
    // small one.
    return a.lifecycle_route_signature() == b.lifecycle_route_signature() &&
           a.state.content_hash() == b.state.content_hash();
}

std::vector<quova_audio::rack_worker::ReturnMix> return_mixes(const InstrumentRack& rack) {
    std::vector<quova_audio::rack_worker::ReturnMix> mixes;
    mixes.reserve(rack.returns.size());
    for (const RackReturnRoute& ret : rack.returns) {
        mixes.push_back({ret.id, ret.gain, ret.pan, ret.mute, ret.solo});
    }
    return mixes;
}

std::vector<std::uint64_t> member_part_indexes(const InstrumentRack& rack) {
    std::vector<std::uint64_t> parts;
    parts.reserve(rack.members.size());
    for (const RackMemberRoute& member : rack.members) {
        parts.push_back(member.part_index);
    }
    return parts;
}

}  // namespace quova_app_racks
