// The whole main window in one pass: the application's style, the title zone with the menu bar, the status
// bar, the level meters, the Space key, the pane tree in the centre and the centre view kept in step with it.
#pragma once

#include <optional>
#include <string>

#include "gui/ui.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/panes.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/menu_bar.h"
#include "quova/app/views/pane_tabs.h"
#include "quova/app/views/status_bar.h"

namespace quova_app_views {

struct DocumentInfo {
    std::string title;
    bool edited = false;
    bool guard_open = false;
};

/// Everything one frame of the main window draws from.
struct ShellFrame {
    quova_app_shell::ShellState& shell;
    quova_app_shell::AppAudioView& audio;
    quova_app_shell::panels::PaneTree& tree;
    quova_app_shell::panels::PanelChrome& chrome;
    status_bar::StatusBarModel status;
    DocumentInfo document;
    const menu_bar::MenuHandles* menu = nullptr;
    /// The assistant is in its own window (it counts as visible).
    bool vovidar_detached = false;
    PaneContent content;
    quova_app_shell::NativeShellAction& action;
};

void draw_native_shell(gui::Context& ctx, ShellFrame& frame);

/// Applies the active palette's style unless it is already applied; answers whether it applied it.
bool apply_style(gui::Context& ctx);
void caption_label(gui::Ui& ui, std::string_view text, std::uint32_t rgb);
void vertical_separator(gui::Ui& ui, float height);
void draw_vertical_gradient(gui::Painter& p, const gui::Rect& r, std::uint32_t top, std::uint32_t bottom,
                            std::size_t bands);
/// "mixer" or "dialog" while a screenshot asks for a rack scene.
[[nodiscard]] std::optional<std::string> rack_screenshot_scene();
/// The window title: "quova — {}" or "quova — {} — Edited".
[[nodiscard]] std::string window_title(const DocumentInfo& doc);

}  // namespace quova_app_views
