#include "quova/app/views/menu_rows.h"

#include <cstdlib>

#include "base/utf8.h"
#include "gui/menu.h"
#include "gui/popup.h"
#include "quova/app/support/ui_theme.h"

namespace quova_app_views::menu_rows {

bool submenu(gui::Ui& parent, std::string_view label, const std::function<void(gui::Ui&)>& body) {
    quova_ui::menu::MenuRow row{std::string(label)};
    row.with_theme(quova_app_support::ui_theme::active());
    return quova_ui::menu::submenu_row(parent, std::move(row), body);
}

RowWithSubmenu row_with_submenu(gui::Ui& parent, quova_ui::menu::MenuRow row, std::string_view zone_label,
                                const std::function<void(gui::Ui&)>& body) {
    gui::Id zone_id = parent.id().with(std::pair{std::string_view("submenu_zone"), parent.next_auto_id().value()});
    row.submenu = true;
    row.highlighted = gui::is_submenu_open(parent, zone_id);
    RowWithSubmenu out;
    // A menu row in the menu's justified column keeps only its own width, so rows of one menu end apart and a
    // submenu opened from a short row covers the ends of the longer ones. In a plain column the row takes the
    // menu's width (as measured on its first pass), which puts every zone and submenu at the menu's edge.
    parent.scope_builder(gui::UiBuilder{}.with_layout(gui::Layout::top_down(gui::Align::Min)),
                         [&](gui::Ui& column) { out.row = row.ui(column); });
    gui::Rect r = out.row.rect;
    gui::Rect zone{{r.right() - 30, r.top()}, r.max};
    gui::Response zone_response = parent.interact(zone, zone_id, gui::Sense::click());
    zone_response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, true, std::string(zone_label)));
    // Only the zone opens the submenu, but the submenu is placed against the whole row: one that does not fit on
    // the right goes to the left of the menu, not over the menu's own rows.
    gui::Response anchor = zone_response;
    anchor.rect = r;
    out.submenu_shown = gui::submenu_behavior(parent, anchor, [&](gui::Ui& sub) {
        quova_ui::menu::tighten(sub);
        body(sub);
    });
    return out;
}

std::optional<MenuShot> parse_menu_shot(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    static constexpr std::pair<std::string_view, MenuShot> kWords[] = {
        {"studio", MenuShot::Studio},
        {"track", MenuShot::Track},
        {"instrument", MenuShot::Instrument},
        {"vovidar", MenuShot::Vovidar},
        {"text", MenuShot::Text},
        {"tempo", MenuShot::Tempo},
        {"metronome", MenuShot::Metronome},
        {"banks", MenuShot::Banks},
        {"newbank", MenuShot::NewBank},
        {"mixerbanks", MenuShot::MixerBanks},
        {"mixernewbank", MenuShot::MixerNewBank},
    };
    for (const auto& [word, shot] : kWords) {
        if (word == text) {
            return shot;
        }
    }
    return std::nullopt;
}

std::optional<MenuShot> screenshot_menu() {
    static const std::optional<MenuShot> wanted = []() -> std::optional<MenuShot> {
        if (!std::getenv("QUOVA_SCREENSHOT")) {
            return std::nullopt;
        }
        const char* v = std::getenv("QUOVA_SCREENSHOT_CONTEXT_MENU");
        if (!v || !base::is_valid_utf8(v)) {
            return std::nullopt;
        }
        return parse_menu_shot(v);
    }();
    return wanted;
}

gui::Id claim_id() {
    return gui::Id::of("menu_rows_screenshot_claim");
}

bool claim(gui::Context& ctx, gui::Id id, std::uint64_t pass) {
    auto last = ctx.data().get_temp<std::uint64_t>(id);
    if (last && *last == pass) {
        return false;
    }
    ctx.data().insert_temp(id, pass);
    return true;
}

std::optional<gui::Vec2> hold_open(gui::Context& ctx, gui::Id popup, MenuShot shot, gui::Vec2 position) {
    if (screenshot_menu() != shot || !claim(ctx, claim_id(), ctx.frame_nr())) {
        return std::nullopt;
    }
    gui::Popup::open_id(ctx, popup);
    return position;
}

}  // namespace quova_app_views::menu_rows
