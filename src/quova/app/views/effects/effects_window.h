// The Effects window: the master chain or one part's chain with its slots, the last effect failure, and the
// installed effects that can be added, with a search, category chips and the plug-in scan's state. It changes
// only its own view state and the built-in reverb switch; every change of a chain, a scan or the Plug-in Manager
// becomes a request of the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/context.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_effects {

/// What the window reads of the plug-in catalog and its scan.
struct EffectCatalogView {
    const std::vector<quova_app_catalog::EffectInfo>& effects;
    bool scanning = false;
    /// The last scan was stopped before it finished.
    bool scan_stopped = false;
    struct Progress {
        std::uint64_t index = 0;
        std::uint64_t total = 0;
    };
    /// The bundle being probed; none while the scan has not counted its bundles.
    std::optional<Progress> progress;
};

/// "Master effects", "Effects on {}" with the part's name, or "Part effects" for a part that is gone.
[[nodiscard]] std::string effects_title(const quova_app_shell::ShellState& shell,
                                        const quova_app_shell::EffectTarget& target);
/// The chain the target names; a part beyond the stored chains has none.
[[nodiscard]] const quova_audio::fx::EffectChain& target_chain(const quova_audio::fx::EffectGraphConfig& graph,
                                                               const quova_app_shell::EffectTarget& target);
/// The chain list's and the catalog list's heights for a window body `body_height` high.
[[nodiscard]] float slot_list_height(float body_height);
[[nodiscard]] float catalog_list_height(float body_height);

/// Draws the window while the shell's effects state has a target; its close keys clear the target.
void effects_window(gui::Context& ctx, quova_app_shell::ShellState& shell, const EffectCatalogView& catalog,
                    const quova_app_catalog::PluginPreferences& preferences,
                    quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views_effects
