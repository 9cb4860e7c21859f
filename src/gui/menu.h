// Menus: buttons that open a popup menu, cascading sub-menus and context menus.
#pragma once

#include <functional>
#include <optional>

#include "gui/popup.h"
#include "gui/ui.h"

namespace gui {

/// The state of one open menu: which of its rows has an open sub-menu.
struct MenuState {
    std::optional<Id> open_submenu;
    Rect rect;
};

/// Applies the style of menus to a region (narrow spacing, rows stretched).
void apply_menu_style(Ui& ui);

/// Opens a menu below a button-like response on click; answers whether it is open after this frame.
bool menu_popup_below(const Response& anchor, const std::function<void(Ui&)>& body);

/// Behaviour of a row that opens a sub-menu: hovering or clicking it opens the sub-menu beside the row, which
/// stays open while the pointer travels toward it and closes with its parent, on Escape or on a click
/// elsewhere. Answers whether the sub-menu is open after this frame.
bool submenu_behavior(Ui& parent, const Response& row, const std::function<void(Ui&)>& body);
/// Whether the sub-menu of a row is open (read before drawing the row highlighted).
bool is_submenu_open(const Ui& parent, Id row_id);

/// A context menu on a widget: opened by a secondary click at the pointer, or at `open_at` when given, and
/// closed by any later click.
bool context_menu(const Response& response, const std::function<void(Ui&)>& body,
                  std::optional<Vec2> open_at = std::nullopt);

/// A menu bar row at the top of a region; its buttons open menus on click and follow the pointer once one is
/// open.
void menu_bar(Ui& ui, const std::function<void(Ui&)>& body);

}  // namespace gui
