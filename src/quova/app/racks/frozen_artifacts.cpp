/*
 * Builds the artifact set for a frozen rack, choosing the factory by whether the rack is
 * shared-main; the outputs are moved in, and a failure from either factory goes back to the caller
 * unchanged.
 */
#include "quova/app/racks/frozen_artifacts.h"

#include "quova/app/racks/rack_validation.h"

namespace quova_app_racks {

namespace fr = quova_audio::frozen_rack;

base::Result<fr::FrozenRackArtifactSet, quova_audio::rack_worker::RackPrepareError> frozen_rack_artifacts(
    const InstrumentRack& rack, std::uint32_t sample_rate, std::uint16_t channels,
    std::vector<fr::FrozenRackOutput> outputs) {
    if (!is_shared_main(rack)) {
        return fr::FrozenRackArtifactSet::try_new(rack.id, sample_rate, channels, std::move(outputs));
    }
    // The order of rack.members is kept, since the one shared render is described by this list.
    std::vector<std::size_t> members;
    members.reserve(rack.members.size());
    for (const RackMemberRoute& member : rack.members) {
        members.push_back(member.part_index);
    }
    return fr::FrozenRackArtifactSet::try_new_shared_output(rack.id, sample_rate, channels, members,
                                                            std::move(outputs));
}

}  // namespace quova_app_racks
