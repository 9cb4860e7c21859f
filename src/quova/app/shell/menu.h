// The menu bar's commands: the string ids its items carry, the command each id names, and the snapshot of what
// the bar shows (enabled items, check marks, the recent documents), compared frame by frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quova/app/shell/panes.h"
#include "quova/app/support/i18n.h"

namespace quova_app_shell::menu {

/// The user event of the window event loop: a menu item's id, or a frame tick.
struct MenuEvent {
    std::string id;
    bool operator==(const MenuEvent&) const = default;
};
struct TickEvent {
    bool operator==(const TickEvent&) const = default;
};
using UserEvent = std::variant<TickEvent, MenuEvent>;

enum class SimpleCommand : std::uint8_t {
    New,
    Open,
    Save,
    SaveAs,
    Export,
    ClearRecent,
    Cut,
    Copy,
    Paste,
    ZoomIn,
    ZoomOut,
    ActualSize,
    ToggleVovidarDetached,
    ResetLayout,
    Instruments,
    Banks,
    AudioSettings,
    About,
    Settings,
    CloseWindow,
    Quit,
    HelpDocs,
    Website,
};
struct OpenRecent {
    std::string path;
    bool operator==(const OpenRecent&) const = default;
};
struct TogglePanel {
    panels::PaneKind pane;
    bool operator==(const TogglePanel&) const = default;
};
struct Theme {
    std::size_t palette;
    bool operator==(const Theme&) const = default;
};
struct Language {
    quova_app_support::i18n::Lang lang;
    bool operator==(const Language&) const = default;
};
using MenuCommand = std::variant<SimpleCommand, OpenRecent, TogglePanel, Theme, Language>;

/// The command an id names; a pure, exact, case-sensitive parse.
[[nodiscard]] std::optional<MenuCommand> menu_command(std::string_view id);

/// What the bar must show.
struct MenuState {
    std::vector<std::string> recent_files;
    std::string title;
    std::size_t palette = 0;
    panels::PanelVisibility panels;
    bool dirty = false;
    bool file_commands_enabled = true;
    bool vovidar_detached = false;
    bool spanish = false;
    bool operator==(const MenuState&) const = default;
};

[[nodiscard]] MenuState menu_state(std::string_view title, bool dirty, const panels::PanelVisibility& panels,
                                   bool vovidar_detached, const std::vector<std::string>& recent, bool guarded_waiting,
                                   std::size_t palette, bool spanish);

}  // namespace quova_app_shell::menu
