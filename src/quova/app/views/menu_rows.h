// Rows shared by popup menus: a labelled row that opens a cascading submenu, a caller's row with a submenu
// zone at its right end; and the screenshot script's choice of one popup to show open.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "gui/ui.h"
#include "quova/ui/menu.h"

namespace quova_app_views::menu_rows {

/// A row with a label that opens a submenu; answers whether the submenu was shown in this pass.
bool submenu(gui::Ui& parent, std::string_view label, const std::function<void(gui::Ui&)>& body);

struct RowWithSubmenu {
    gui::Response row;
    bool submenu_shown = false;
};
/// The caller's row keeps its own click; only its right-hand 30 points open the submenu.
RowWithSubmenu row_with_submenu(gui::Ui& parent, quova_ui::menu::MenuRow row, std::string_view zone_label,
                                const std::function<void(gui::Ui&)>& body);

/// The popup a screenshot script wants shown open.
enum class MenuShot : std::uint8_t {
    Studio,
    Track,
    Instrument,
    Vovidar,
    Text,
    Tempo,
    Metronome,
    Banks,
    NewBank,
    MixerBanks,
    MixerNewBank,
};
/// One of the eleven words, after trimming white space; exact lower case.
[[nodiscard]] std::optional<MenuShot> parse_menu_shot(std::string_view text);
/// QUOVA_SCREENSHOT_CONTEXT_MENU while QUOVA_SCREENSHOT is set; read once per process.
[[nodiscard]] std::optional<MenuShot> screenshot_menu();
/// True for the first claim of a pass, so that only one popup per pass is forced open.
bool claim(gui::Context& ctx, gui::Id claim_id, std::uint64_t pass);
/// When the script wants this popup and the claim of this pass succeeds, opens it and answers where to put it.
std::optional<gui::Vec2> hold_open(gui::Context& ctx, gui::Id popup, MenuShot shot, gui::Vec2 position);
/// The id of the claim record.
[[nodiscard]] gui::Id claim_id();

}  // namespace quova_app_views::menu_rows
