// What the wiring planner and the part map read of the open document: its parts with their score channels,
// instruments and frozen flags, the routed channels and the racks.
#pragma once

#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/wiring/wiring_state.h"

namespace quova_app_shell {

struct ShellState;

/// The parts, frozen flags and racks the planner plans against; it borrows the shell's rack lists.
[[nodiscard]] quova_app_wiring::WiringState wiring_state(const ShellState& shell);
/// How every part is routed, with a summary of every shared rack and bank.
[[nodiscard]] quova_app_racks_part_map::PartMap project_part_map(
    const ShellState& shell, const std::vector<quova_app_catalog::InstrumentInfo>& catalog);

}  // namespace quova_app_shell
