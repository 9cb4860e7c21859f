// The General page of the settings window: the palette, the interface language, reduced motion and the status
// bar's engine diagnostics. It shows the process-wide values themselves, so a change made elsewhere (the View
// menu) shows at once, and leaves every change as a request that the application applies and saves.
#pragma once

#include "gui/context.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_views_settings {

/// Draws the page while `open` is set; clears it when the window closes.
void general_settings_window(gui::Context& ctx, bool& open, quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views_settings
