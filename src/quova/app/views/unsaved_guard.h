// The unsaved-changes prompt, shown while an operation waits behind it: "Save", "Don't Save", and Cancel by
// Escape or a click beside the dialog. The answer goes into the frame's requests.
#pragma once

#include <string_view>

#include "gui/context.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_views {

/// The shell action's codes of the answers.
inline constexpr std::uint8_t kGuardSave = 0;
inline constexpr std::uint8_t kGuardDiscard = 1;
inline constexpr std::uint8_t kGuardCancel = 2;

void unsaved_guard_modal(gui::Context& ctx, std::string_view title, quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views
