// Whether a running rack worker can go on serving a changed rack (only its routing changed, so it is told to
// reroute) or must be replaced, which MIDI channels a reroute touches, and the racks a draft takes parts from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quova/app/racks/rack_draft.h"

namespace quova_app_racks {

/// Compared as numbers: from Unchanged on the worker may be carried; RouteOnly means it must reroute.
enum class RerouteClass : std::uint8_t {
    Removed,
    DifferentRack,
    LeftDedicated,
    BecameDedicated,
    PluginChanged,
    StateChanged,
    Unchanged,
    RouteOnly,
};

/// The running worker may serve the new version: nothing it depends on changed, or only its routing.
[[nodiscard]] constexpr bool worker_may_carry(RerouteClass change) {
    return change >= RerouteClass::Unchanged;
}

/// The channel count of each plug-in output bus, as the worker reported it when it opened.
using OutputLayout = std::vector<std::size_t>;
/// Bit n stands for the zero-based MIDI channel n.
using ChannelMask = std::uint16_t;

[[nodiscard]] RerouteClass classify(const InstrumentRack& old_rack, const InstrumentRack* new_rack);
/// The worker of the old rack can serve the new one and the new routes fit its output layout.
[[nodiscard]] bool can_carry(const InstrumentRack& old_rack, const InstrumentRack* new_rack,
                             std::span<const std::size_t> layout);
/// The worker's own route check accepts the rack's output routes on this layout.
[[nodiscard]] bool routes_fit_layout(const InstrumentRack& rack, std::span<const std::size_t> layout);
/// The channels whose listeners differ between the two racks; every channel anyone hears when the rack
/// switches into or out of shared output. Symmetric.
[[nodiscard]] ChannelMask affected_channel_mask(const InstrumentRack& a, const InstrumentRack& b);

/// For each id, the rack as it will be once the draft is applied (none when it loses every member or goes
/// away). Return ids given to pending returns here are provisional.
[[nodiscard]] std::vector<std::pair<RackId, std::optional<InstrumentRack>>> project_owner_racks(
    const RackDraft& draft, const RackDocumentView& document, std::span<const RackId> ids);

}  // namespace quova_app_racks
