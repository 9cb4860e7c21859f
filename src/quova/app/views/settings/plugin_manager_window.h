// The Plug-ins page of the settings window: what the last instrument scan detected (instruments, effects and
// skipped bundles) with a search over them, the preferred format of products installed twice, the running
// scan's progress with its stop and skip keys, and the keys that scan again or retry the skipped bundles.
// Everything the user does here becomes a request in the frame's action.
#pragma once

#include <vector>

#include "gui/context.h"
#include "gui/ui.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/views/settings/plugin_manager_state.h"
#include "quova/ui/theme.h"

namespace quova_app_views_settings {

struct PluginManagerInputs {
    const quova_app_catalog::PluginPreferences& preferences;
    /// Every instrument the application knows, enabled or not.
    const std::vector<quova_app_catalog::InstrumentInfo>& instruments;
    bool scan_running = false;
};

/// Draws the page while `state.open` is set; the frame's close clears it and a rail choice becomes a request.
void plugin_manager_window(gui::Context& ctx, PluginManagerUi& state, const PluginManagerInputs& inputs,
                           quova_app_shell::NativeShellAction& action);

/// By name, then vendor (both lower-cased), then format ("AUv2" first), then bundle path.
[[nodiscard]] bool sort_instrument_rows(const quova_app_catalog::InstrumentInfo& a,
                                        const quova_app_catalog::InstrumentInfo& b);
/// By name, then vendor (both lower-cased), then bundle path, then class id.
[[nodiscard]] bool sort_effect_rows(const quova_app_catalog::EffectInfo& a, const quova_app_catalog::EffectInfo& b);

/// The "Preferred format" row: VST3 or AUv2 for products installed in both.
void preferred_format_control(gui::Ui& ui, const quova_ui::theme::Theme& t,
                              const quova_app_catalog::PluginPreferences& preferences,
                              quova_app_shell::NativeShellAction& action);
/// The progress of a running scan, with its stop and skip keys.
void scan_progress(gui::Ui& ui, const quova_ui::theme::Theme& t, const PluginManagerUi& state,
                   quova_app_shell::NativeShellAction& action);
/// A list's heading: its title at the left, its count at the right and an etched line between.
void section_heading(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view title, std::string_view count);

}  // namespace quova_app_views_settings
