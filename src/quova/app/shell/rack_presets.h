// The preset each rack last loaded, kept against the rack's plug-in class and the state it was recorded with,
// so that a later change of the state shows the preset as modified.
#pragma once

#include <optional>
#include <span>
#include <utility>

#include "quova/app/shell/state.h"

namespace quova_app_shell {

struct PartRackPreset {
    quova_app_presets::RackPreset preset;
    /// The rack's state no longer has the content the preset was recorded or re-baselined with.
    bool modified = false;
};
[[nodiscard]] std::optional<PartRackPreset> part_rack_preset(const ShellState& shell, std::size_t part);
/// Stamps the preset with the part's rack's class and current state; false (dropped) when no rack routes it.
bool record_part_rack_preset(ShellState& shell, std::size_t part, quova_app_presets::RackPreset preset);
/// The rack's current state becomes the preset's baseline.
void rebaseline_part_rack_preset(ShellState& shell, std::size_t part);
/// Removes the presets of racks that are gone or now play another plug-in class.
void prune_rack_presets(ShellState& shell);
/// The presets a session kept, each only while a rack of that id and class exists.
void install_persisted_rack_presets(
    ShellState& shell, std::span<const std::pair<quova_app_racks::RackId, quova_app_presets::RackPreset>> presets);

}  // namespace quova_app_shell
