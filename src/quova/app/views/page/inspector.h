// The inspector pane: the form of the score view settings, the page navigation and the button that exports the
// pages. The form edits the settings in place and says whether they changed; navigation writes the shell's page.
#pragma once

#include <cstdint>
#include <string>

#include "gui/ui.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/page/score_view_settings.h"

namespace quova_app_views_page {

/// The whole pane; true when the settings changed this frame (the host then has them saved).
bool inspector_pane_ui(gui::Ui& ui, ScoreViewSettings& settings, quova_app_shell::ShellState& shell,
                       quova_app_shell::NativeShellAction& action, std::uint32_t page_count);

/// The form alone; true when a control changed a setting or Reset was pressed.
bool score_view_form(gui::Ui& ui, ScoreViewSettings& settings);

/// The page shown in the navigation: 1 for none chosen, else the chosen page within the page count.
[[nodiscard]] std::uint32_t shown_page(std::uint32_t current_page, std::uint32_t page_count);
/// "P / N", or "— / —" with nothing engraved; "P/N" when the readout is narrow.
[[nodiscard]] std::string page_readout(std::uint32_t current_page, std::uint32_t page_count, bool narrow);
/// Asks for page `page`: the shell's page, the pans back to 0, and the page marked as picked by hand.
void go_to_page(quova_app_shell::ShellState& shell, std::uint32_t page);

}  // namespace quova_app_views_page
