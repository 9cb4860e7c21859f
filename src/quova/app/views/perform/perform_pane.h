// The Perform pane: how playback performs the score. It sets the playback style, the swing and expression
// amounts and the nine interpretation layers in the shell, raising the shell's changed flag when any of them
// changes; the application reads them when it renders playback.
#pragma once

#include <cstdint>
#include <optional>

#include "gui/ui.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_perform {

/// The three modules stand side by side in a pane this wide, stacked in a narrower one.
inline constexpr float kSideBySideWidth = 692;

/// The percent a feel knob's position stands for: rounded, halves away from zero, at most 255.
[[nodiscard]] std::uint8_t knob_percent(float position);
/// A focused knob's arrow keys: +1 for Up or Right, -1 for Down or Left, nothing for both; held to 0..100.
[[nodiscard]] std::uint8_t stepped_percent(std::uint8_t percent, bool up, bool down);

void perform_pane_ui(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views_perform
