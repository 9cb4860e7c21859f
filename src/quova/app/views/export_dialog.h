// The Export dialog: a format and the options that concern it. Pressing Export writes nothing; it leaves the
// request in the frame's action for the application to start after the pass.
#pragma once

#include "gui/context.h"
#include "quova/app/shell/export_request.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_views {

/// Draws the dialog while it is open; returns at once otherwise.
void export_dialog_window(gui::Context& ctx, quova_app_shell::ExportUi& ui, quova_app_shell::NativeShellAction& action);

/// The notes shown under the format's rows, untranslated, in order.
[[nodiscard]] std::vector<std::string_view> export_format_notes(const quova_app_shell::ExportUi& ui);

}  // namespace quova_app_views
