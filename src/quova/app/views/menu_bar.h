// The menu bar, drawn by the toolkit at the left of the title zone: the application, File, Edit, View and Help
// menus with their ids and keyboard shortcuts (Ctrl in place of Command). A chosen item or a pressed shortcut
// becomes the item's id, which the application turns into a command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/input_state.h"
#include "gui/ui.h"
#include "quova/app/shell/menu.h"

namespace quova_app_views::menu_bar {

/// Where help and the website live; an item without an address is disabled. Set by the build.
struct WebAddresses {
    std::string help;
    std::string help_spanish;
    std::string website;
};
[[nodiscard]] WebAddresses web_addresses();
/// The help page for the interface language; empty when the build names none.
[[nodiscard]] std::string help_address(bool spanish);

struct MenuItem {
    enum class Kind : std::uint8_t { Normal, Check, Separator, Submenu };
    Kind kind = Kind::Normal;
    std::string id;
    std::string label;
    std::optional<gui::KeyboardShortcut> accelerator;
    std::string accelerator_text;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> children;
};

/// The whole bar, labels translated when it was built.
struct MenuHandles {
    std::vector<MenuItem> menus;
    /// The snapshot last written into the items.
    std::optional<quova_app_shell::menu::MenuState> applied;
};

/// Parses "CmdOrCtrl+Shift+S"; a text that does not parse stops the program (it is the program's own data).
[[nodiscard]] gui::KeyboardShortcut accel(std::string_view text);
/// The bar in the current interface language, in its initial states.
[[nodiscard]] MenuHandles build_menu();
/// Writes a snapshot into the items: enabled states, check marks and the recent documents.
void apply_menu_state(MenuHandles& handles, const quova_app_shell::menu::MenuState& state);
/// Finds an item by id anywhere in the bar.
[[nodiscard]] const MenuItem* find_item(const MenuHandles& handles, std::string_view id);

/// Draws the bar into a row; answers the id of the item chosen or of the shortcut pressed this frame.
std::optional<std::string> draw_menu_bar(gui::Ui& ui, const MenuHandles& handles);
/// The id of the enabled item whose shortcut was pressed, consuming the key press.
std::optional<std::string> take_shortcut(gui::InputState& input, const MenuHandles& handles);

}  // namespace quova_app_views::menu_bar
