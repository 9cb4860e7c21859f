// The requests panes make during a frame; the application applies them after the frame's pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "quova/app/shell/panes.h"

namespace quova_app_shell {

struct NativeShellAction {
    std::optional<panels::PaneKind> panel_toggle;
    /// A pane and whether to collapse (true) or expand (false) it.
    std::optional<std::pair<panels::PaneKind, bool>> panel_collapse;
    std::optional<panels::PanelZone> zone_toggle;
    bool toggle_vovidar_detached = false;
    bool save_score_view = false;
    /// The unsaved-changes guard's choice: 255 none, 0 Save, 1 Don't Save, 2 Cancel.
    std::uint8_t guard_choice = 255;
    bool editor_error_dismissed = false;
    /// A settings page asked for: 255 none.
    std::uint8_t settings_page = 255;
    /// A menu command chosen in the toolkit's menu bar, by its id.
    std::optional<std::string> menu_command;
};

}  // namespace quova_app_shell
