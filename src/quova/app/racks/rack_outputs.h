// Where a rack's plug-in outputs go, as its worker is told, and the comparisons of rack identity that decide
// whether a worker or a frozen render still fits a rack.
#pragma once

#include <span>
#include <vector>

#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/rack_output_routes.h"
#include "quova/audio/rack_worker.h"

namespace quova_app_racks {

using quova_audio::rack_worker::RackOutputDestination;
using quova_audio::rack_worker::RackOutputRoute;

/// Each member's output to its own part (not for a shared-output bank, whose members share the main return),
/// then each return's bus to that return with its mix.
[[nodiscard]] std::vector<RackOutputRoute> rack_output_routes(const InstrumentRack& rack);
/// The same destinations in the same places: the same parts, the same return ids.
[[nodiscard]] bool same_destination_topology(std::span<const RackOutputDestination> a,
                                             std::span<const RackOutputDestination> b);
/// The same running worker: equal lifecycle route signatures and equal state content.
[[nodiscard]] bool same_rack_lifecycle_identity(const InstrumentRack& a, const InstrumentRack& b);
/// One mix per return, in return order, as a worker or a frozen render rebinds them.
[[nodiscard]] std::vector<quova_audio::rack_worker::ReturnMix> return_mixes(const InstrumentRack& rack);
/// The part indexes of every member, in member order.
[[nodiscard]] std::vector<std::uint64_t> member_part_indexes(const InstrumentRack& rack);

}  // namespace quova_app_racks
