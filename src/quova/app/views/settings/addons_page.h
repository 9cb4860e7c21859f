// The Add-ons page of the settings window: the AI pianist, an optional third-party model downloaded only on
// request. The page shows the installation's state and progress, asks the user to accept a warning about the
// model's origin before any download, cancels a download and removes an installed model; the installer does
// the work on its own thread.
#pragma once

#include <optional>
#include <string>

#include "gui/context.h"
#include "quova/app/ai_pianist/installer.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_views_settings {

struct AddOnsSettingsUi {
    /// The message of the last failed removal.
    std::optional<std::string> remove_error;
    bool open = false;
    /// The warning about the model's origin is showing.
    bool show_third_party_warning = false;

    /// In a screenshot run, QUOVA_OPEN_ADDONS opens the page and QUOVA_ADDONS_WARNING the warning.
    [[nodiscard]] static AddOnsSettingsUi for_screenshot();
};

/// The Status row's text: "Downloading… 42 / 150 MB" in decimal megabytes, "Failed: {message}", ...
[[nodiscard]] std::string status_text(const quova_app_ai_pianist::InstallState& state);

/// Draws the page, and the warning above it, while the page is open.
void addons_settings_window(gui::Context& ctx, AddOnsSettingsUi& state, quova_app_ai_pianist::Installer& installer,
                            quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views_settings
