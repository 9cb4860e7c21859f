// The skinned kit's menu rows: labelled rows with suffix, hint, key caps, icon, check, sub-menu chevron and
// delete key, and the headings, notes and separators of popup menus.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "faderly/theme.h"
#include "gui/ui.h"
#include "quova/ui/icons.h"
#include "quova/ui/theme.h"

namespace quova_ui::menu {

// A row is filled in through its public fields and then drawn by `ui`. Only the label is set at
// construction, so a row that skips `with_theme` keeps a default-constructed `theme`, whose type
// is the faderly one and not the quova theme passed to the setter.
struct MenuRow {
    std::optional<gui::FontId> label_font;
    std::string label;
    std::string suffix;
    std::string hint;
    std::vector<std::string> keys;
    faderly::theme::DawTheme theme;
    float trailing_space = 0;
    bool radio = false;
    bool submenu = false;
    bool enabled = true;
    bool secondary = false;
    bool danger = false;
    bool shrink = false;
    bool highlighted = false;
    // Three states: an empty optional is not the same as an unchecked one. Test the optional for
    // presence first and read its value second, since `if (check_state)` is true for a stored
    // false as well.
    std::optional<bool> check_state;
    std::optional<icons::IconKind> icon;

    // Explicit, so that a plain string does not turn into a row by accident where a `MenuRow` is
    // expected.
    explicit MenuRow(std::string l) : label(std::move(l)) {}
    static MenuRow new_row(std::string l) { return MenuRow(std::move(l)); }
    MenuRow& with_theme(const theme::Theme& t);
    // Const: drawing leaves the row's own fields alone, so a click on a checked row does not flip
    // `check_state`; the caller acts on the returned response.
    gui::Response ui(gui::Ui& ui) const;
    [[nodiscard]] gui::LayoutJob label_job(const gui::FontId& fallback, gui::Color label_color,
                                           gui::Color suffix_color) const;
};

gui::Response item(gui::Ui& ui, const theme::Theme& t, std::string_view label);
gui::Response note(gui::Ui& ui, const theme::Theme& t, std::string_view text);
gui::Response heading(gui::Ui& ui, const theme::Theme& t, std::string_view text);
gui::Response separator(gui::Ui& ui, const theme::Theme& t);
void tighten(gui::Ui& ui);
std::pair<gui::Response, gui::Response> row_with_delete(gui::Ui& ui, MenuRow row, std::string_view delete_label);
bool submenu_row(gui::Ui& ui, MenuRow row, const std::function<void(gui::Ui&)>& body);
float keycap_width(gui::Painter& p, const gui::FontId& fallback, std::string_view legend);
void paint_keycap(gui::Painter& p, const faderly::theme::DawTheme& t, const gui::FontId& fallback, const gui::Rect& k,
                  std::string_view legend);

}  // namespace quova_ui::menu
