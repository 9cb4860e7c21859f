// The part map the assistant is shown: every part with its sound and routing, and the banks whose routing
// change still re-routes marked so that the assistant does not propose a change they would refuse.
#pragma once

#include <span>

#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/shell/state.h"
#include "quova/app/wiring/wiring_state.h"

namespace quova_app_control::document {

/// `rerouting` names the racks whose routing change is still re-routing.
[[nodiscard]] quova_app_racks_part_map::PartMap vovidar_part_map(const quova_app_shell::ShellState& shell,
                                                                 const quova_app_wiring::Catalog& catalog,
                                                                 std::span<const quova_app_racks::RackId> rerouting);

}  // namespace quova_app_control::document
