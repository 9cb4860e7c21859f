// The unsaved-changes prompt, shown while an operation waits behind it: "Save", "Don't Save" and "Cancel". It
// stays until one of its keys is clicked: Escape and clicks beside it do nothing. The answer goes into the
// frame's requests.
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
