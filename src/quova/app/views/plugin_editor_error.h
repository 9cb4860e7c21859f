// The plug-in editor's error window: a floating notice above the status bar's right end telling why an editor
// could not be opened or kept open, its text selectable, copyable from a right click, and a Dismiss key.
#pragma once

#include <optional>
#include <string_view>

#include "gui/context.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_views {

/// Drawn while the plug-in editor has an error text; Dismiss sets the action's dismissed flag. Answers the
/// window's rectangle this frame, for a corner window that must stay clear of it.
std::optional<gui::Rect> plugin_editor_error_window(gui::Context& ctx, std::string_view error,
                                                    quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views
