// The form kit's menu look: the menu frame and style, option rows and the right-pointing chevron.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "faderly/theme.h"
#include "gui/frame.h"
#include "gui/ui.h"

namespace faderly::menu {

struct MenuItem {
    std::string label;
    std::vector<std::string> shortcut;
    theme::DawTheme theme;
    std::optional<bool> check_state;
    bool radio = false;
    bool submenu = false;
    bool danger = false;
    bool enabled = true;
    gui::Response ui(gui::Ui& ui) const;
};

/// A selectable row of a list, marked when selected.
gui::Response option(gui::Ui& ui, const theme::DawTheme& t, bool selected, std::string_view label);
gui::Frame menu_frame(const theme::DawTheme& t);
void apply_menu_style(gui::Style& style, const theme::DawTheme& t);
void paint_chevron_right(gui::Painter& p, gui::Color color, float x, float y, float size);

/// Shared by both kits: the hover highlight of a menu row and its indicator.
void paint_row_highlight(gui::Painter& p, const theme::DawTheme& t, const gui::Rect& r, bool pressed);
void paint_row_indicator(gui::Painter& p, const theme::DawTheme& t, gui::Vec2 c, bool checked, bool enabled);

}  // namespace faderly::menu
