// The assistant's page of the settings window: which backend answers, the provider and model, sampling, the
// live-reasoning display, the reply language, the session's spend limit and the advanced request parameters.
// Every control edits a working copy; Apply hands a copy to the application, which saves it and resolves the
// backend again, and Test asks the application for a short request with the working copy.
#pragma once

#include <optional>
#include <string>

#include "gui/context.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/views/settings/vovidar_model_catalog.h"
#include "quova/llm/config/config.h"

namespace quova_app_views_settings {

struct VovidarSettingsUi {
    /// The working copy; never the offline mock backend.
    quova_llm::config::VovidarConfig config;
    ModelCatalogUi catalog;
    /// The footer's status line, written by the application.
    std::optional<std::string> status;
    /// The model is typed by hand rather than picked from a list.
    bool openai_custom_model = false;
    bool anthropic_custom_model = false;
    bool open = false;

    /// The page on the active settings; open at start when QUOVA_OPEN_SETTINGS is in the environment.
    [[nodiscard]] static VovidarSettingsUi from_config(const quova_llm::config::VovidarConfig& active);
};

/// The caption and hover detail under the "Live reasoning" switch.
struct CaptionText {
    std::string_view caption;
    std::string_view detail;
};
[[nodiscard]] CaptionText reasoning_display_note(const quova_llm::config::VovidarConfig& config);

/// The advanced parameters of the working copy's backend check out (always, where it has none).
[[nodiscard]] bool advanced_params_valid(const quova_llm::config::VovidarConfig& config);

/// The "Limit spend" switch: on starts at one dollar whatever the last limit was, off removes the limit.
void set_spend_limited(quova_llm::config::BudgetSettings& budget, bool limited);

/// Draws the page while it is open.
void vovidar_settings_window(gui::Context& ctx, VovidarSettingsUi& state, quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views_settings
