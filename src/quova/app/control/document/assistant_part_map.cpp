#include "quova/app/control/document/assistant_part_map.h"

#include <algorithm>
#include <vector>

#include "quova/app/shell/part_instruments.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control::document {

namespace part_map = quova_app_racks_part_map;

part_map::PartMap vovidar_part_map(const quova_app_shell::ShellState& shell, const quova_app_wiring::Catalog& catalog,
                                   std::span<const quova_app_racks::RackId> rerouting) {
    std::vector<part_map::PartRow> rows;
    rows.reserve(shell.parts.size());
    for (std::size_t i = 0; i < shell.parts.size(); ++i) {
        const auto& row = shell.parts[i];
        const bool frozen = i < shell.part_frozen.size() && shell.part_frozen[i];
        rows.push_back({row.name, row.voice_key, row.score_channel, row.program_name, frozen});
    }
    // The routed channels stand for the parts only as a whole list, one channel a part.
    std::vector<std::uint8_t> routed;
    if (std::ranges::all_of(shell.routed_part_channels, [](const auto& c) { return c.has_value(); }))
        for (const auto& channel : shell.routed_part_channels)
            routed.push_back(*channel);
    const auto view = quova_app_shell::rack_document_view(shell);
    auto map = part_map::project({rows, *shell.racks, *shell.parked_racks, routed, view.routing_revision,
                                  view.projection_revision, quova_app_support::i18n::active()},
                                 catalog);

    std::vector<std::uint16_t> numbers;
    for (const auto& rack : *shell.racks)
        if (rack.bank && std::ranges::find(rerouting, rack.id) != rerouting.end())
            numbers.push_back(rack.bank->number);
    map.mark_rerouting(numbers);
    return map;
}

}  // namespace quova_app_control::document
