/*
 * Copies the shell's part rows into the row types that the wiring planner and the part map take,
 * and adds the racks and the two revisions. Both functions get the revisions from
 * `rack_document_view`, so a plan and a map made from the same shell carry the same pair. Neither
 * changes the shell.
 */
#include "quova/app/shell/part_routes.h"

#include <algorithm>

#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/state.h"
#include "quova/app/support/i18n.h"

namespace quova_app_shell {

namespace part_map = quova_app_racks_part_map;

quova_app_wiring::WiringState wiring_state(const ShellState& shell) {
    quova_app_wiring::WiringState state;
    state.parts.reserve(shell.parts.size());
    for (const auto& row : shell.parts) {
        state.parts.push_back({row.name, row.score_channel, row.instrument_name});
    }
    state.frozen = shell.part_frozen;
    state.racks = *shell.racks;
    state.parked = *shell.parked_racks;
    state.playing = shell.transport == Transport::Playing;
    const auto view = rack_document_view(shell);
    state.routing_revision = view.routing_revision;
    state.projection_revision = view.projection_revision;
    return state;
}

part_map::PartMap project_part_map(const ShellState& shell,
                                   const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    std::vector<part_map::PartRow> rows;
    rows.reserve(shell.parts.size());
    for (std::size_t i = 0; i < shell.parts.size(); ++i) {
        const auto& row = shell.parts[i];
        // The flag list may be shorter than the part list: with three parts and one flag, parts 1
        // and 2 count as not frozen.
        const bool frozen = i < shell.part_frozen.size() && shell.part_frozen[i];
        rows.push_back({row.name, row.voice_key, row.score_channel, row.program_name, frozen});
    }
    // The routed channels stand for the parts only as a whole list, one channel a part.
    std::vector<std::uint8_t> routed;
    // With channels 0, none, 2 the test fails and `routed` stays empty, because skipping the gap
    // would move the third part's channel to the second place. An empty list passes and gives the
    // same result.
    if (std::ranges::all_of(shell.routed_part_channels, [](const auto& c) { return c.has_value(); })) {
        for (const auto& channel : shell.routed_part_channels) {
            routed.push_back(*channel);
        }
    }
    const auto view = rack_document_view(shell);
    return part_map::project({rows, *shell.racks, *shell.parked_racks, routed, view.routing_revision,
                              view.projection_revision, quova_app_support::i18n::active()},
                             catalog);
}

}  // namespace quova_app_shell
