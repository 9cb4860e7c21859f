/*
 * Projects the part map from the shell and the catalog, then turns the ids of the re-routing racks
 * into the bank numbers by which the map marks them.
 */
#include "quova/app/control/document/assistant_part_map.h"

#include <algorithm>
#include <vector>

#include "quova/app/shell/part_routes.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control::document {

namespace part_map = quova_app_racks_part_map;

part_map::PartMap vovidar_part_map(const quova_app_shell::ShellState& shell, const quova_app_wiring::Catalog& catalog,
                                   std::span<const quova_app_racks::RackId> rerouting) {
    auto map = quova_app_shell::project_part_map(shell, catalog);

    std::vector<std::uint16_t> numbers;
    for (const auto& rack : *shell.racks) {
        // A listed rack without a bank has no number to mark and is passed over.
        if (rack.bank && std::ranges::find(rerouting, rack.id) != rerouting.end()) {
            numbers.push_back(rack.bank->number);
        }
    }
    map.mark_rerouting(numbers);
    return map;
}

}  // namespace quova_app_control::document
