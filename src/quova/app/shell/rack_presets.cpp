/*
 * Ties a preset to the rack that plays a part and tells whether the rack's state has moved on
 * since. Reading, recording and re-baselining start from the rack that routes the part; pruning
 * and session restore go by rack id and plug-in class. The map of presets is shared and not edited
 * in place: a change copies it, edits the copy and swaps the pointer, so a holder of the old map
 * keeps a steady snapshot. Racks must be in the shell before a session's presets are installed, or
 * those presets are dropped.
 */
#include "quova/app/shell/rack_presets.h"

#include <algorithm>

#include "quova/app/shell/part_instruments.h"

namespace quova_app_shell {

namespace {

namespace racks = quova_app_racks;

// Parked racks count too, so parking a rack does not cost it its preset.
bool rack_with_class_exists(const ShellState& shell, racks::RackId id, std::string_view uid) {
    for (const auto* list : {shell.racks.get(), shell.parked_racks.get()}) {
        for (const auto& rack : *list) {
            if (rack.id == id && rack.uid.text() == uid) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::optional<PartRackPreset> part_rack_preset(const ShellState& shell, std::size_t part) {
    const auto* rack = rack_routing_part(shell, part);
    if (!rack) {
        return std::nullopt;
    }
    // An entry recorded for another class under the same rack id counts as none, even before
    // prune_rack_presets removes it.
    const auto found = shell.rack_presets->find(rack->id);
    if (found == shell.rack_presets->end() || found->second.plugin_uid != rack->uid.text()) {
        return std::nullopt;
    }
    return PartRackPreset{found->second, rack->state.content_hash() != found->second.state_hash};
}

bool record_part_rack_preset(ShellState& shell, std::size_t part, quova_app_presets::RackPreset preset) {
    const auto* rack = rack_routing_part(shell, part);
    if (!rack) {
        return false;
    }
    // Whatever class and hash the caller filled in are overwritten, so the baseline is the rack as
    // it is now.
    preset.plugin_uid = std::string(rack->uid.text());
    preset.state_hash = rack->state.content_hash();
    auto presets = *shell.rack_presets;
    presets.insert_or_assign(rack->id, std::move(preset));
    shell.rack_presets = std::make_shared<const RackPresets>(std::move(presets));
    return true;
}

void rebaseline_part_rack_preset(ShellState& shell, std::size_t part) {
    const auto* rack = rack_routing_part(shell, part);
    if (!rack || !shell.rack_presets->contains(rack->id)) {
        return;
    }
    auto presets = *shell.rack_presets;
    presets.at(rack->id).state_hash = rack->state.content_hash();
    shell.rack_presets = std::make_shared<const RackPresets>(std::move(presets));
}

void prune_rack_presets(ShellState& shell) {
    // Looks first, so that the map is copied and its pointer replaced only when something goes.
    const bool any_gone = std::any_of(shell.rack_presets->begin(), shell.rack_presets->end(), [&](const auto& e) {
        return !rack_with_class_exists(shell, e.first, e.second.plugin_uid);
    });
    if (!any_gone) {
        return;
    }
    auto presets = *shell.rack_presets;
    std::erase_if(presets, [&](const auto& e) { return !rack_with_class_exists(shell, e.first, e.second.plugin_uid); });
    shell.rack_presets = std::make_shared<const RackPresets>(std::move(presets));
}

void install_persisted_rack_presets(ShellState& shell,
                                    std::span<const std::pair<racks::RackId, quova_app_presets::RackPreset>> presets) {
    auto kept = *shell.rack_presets;
    for (const auto& [id, preset] : presets) {
        if (rack_with_class_exists(shell, id, preset.plugin_uid)) {
            // The session's hash is kept, not taken afresh, so a rack whose state differs from it
            // shows as modified. A repeated id keeps its last entry.
            kept.insert_or_assign(id, preset);
        }
    }
    shell.rack_presets = std::make_shared<const RackPresets>(std::move(kept));
}

}  // namespace quova_app_shell
