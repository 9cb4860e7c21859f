// The wiring planner: a pure function of the document that turns one wiring op into the rack draft that
// carries it out, with what its confirmation shows, or into a refusal worded for the musician. Every op is
// checked in one fixed order: playback, then the part, then frozen parts, then the op's own rules.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/app/wiring/wiring_op.h"
#include "quova/app/wiring/wiring_state.h"

namespace quova_app_wiring {

using PlanResult = base::Result<WiringPlan, WiringRefusal>;

/// Plans against the live output layouts of the running banks.
[[nodiscard]] PlanResult plan_with(Lang lang, const WiringState& state, const Catalog& catalog,
                                   const BusLayouts& layouts, const WiringOp& op);
/// Plans without live layouts, for views that only explain what would happen.
[[nodiscard]] PlanResult plan(Lang lang, const WiringState& state, const Catalog& catalog, const WiringOp& op);

/// The loaded bank with this id; a dedicated instrument rack is no bank.
[[nodiscard]] const InstrumentRack* active_bank(const WiringState& state, RackId id);
/// The first loaded rack with a member that plays the part, dedicated instrument racks included.
[[nodiscard]] const InstrumentRack* rack_playing(const WiringState& state, std::size_t part);
/// The catalog evidence of the first row with this path and a class id equal ignoring ASCII case.
[[nodiscard]] quova_app_racks::RackCatalogEvidence catalog_evidence(const Catalog& catalog, const std::string& path,
                                                                    std::string_view uid);

/// "1 part" or "{} parts".
[[nodiscard]] std::string parts_count(Lang lang, std::size_t count);

}  // namespace quova_app_wiring
