/*
 * Draws the text buttons of the chat pane and fills its two popup menus. Both buttons reserve
 * their space first, then paint with colours blended by one shared hover amount, and hand the
 * response back for the caller to act on. The bubble menu does its work at once by copying text.
 * The history menu reads the state without changing it and writes the user's choice into the
 * action it was given, for the caller to carry out.
 */
#include "quova/app/views/chat/pane_buttons.h"

#include <algorithm>
#include <cmath>

#include "gui/menu.h"
#include "gui/popup.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_settings.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/chat/chat_text.h"
#include "quova/app/views/menu_rows.h"
#include "quova/ui/chrome.h"
#include "quova/ui/fonts.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/field.h"

namespace quova_app_views_chat {

namespace {

namespace theme = quova_app_support::theme;
using quova_ui::chrome::mix;
namespace i18n = quova_app_support::i18n;
using gui::Color;

constexpr float kHoverSeconds = 0.12f;
/// The title of a new conversation, shown as "Untitled chat" in the menu.
constexpr std::string_view kNewChatTitle = "New chat";
constexpr std::size_t kMenuTitleChars = 34;

Color col(std::uint32_t rgb) {
    return theme::color(rgb);
}

// Scales a colour by alpha out of 255, so 90 leaves about 35 percent of it.
Color at_alpha(Color c, std::uint8_t alpha) {
    return c.gamma_multiply(float(alpha) / 255.0f);
}

// Blend factor from 0 at rest to 1 when hovered, moving over kHoverSeconds or jumping at once
// under reduced motion. The id keeps the progress of one widget apart from another's. Relaxed
// order is enough, as no other data is read on the strength of the flag.
float hover_amount(gui::Ui& ui, gui::Id id, bool target) {
    if (quova_app_support::ui_settings::REDUCED_MOTION.load(std::memory_order_relaxed)) {
        return target ? 1.0f : 0.0f;
    }
    return ui.ctx().animate_value_with_time(id, target ? 1.0f : 0.0f, kHoverSeconds);
}

using quova_ui::fonts::ui_font;

}  // namespace

// A small, quiet button. The 16 extra points leave 8 on either side of the text, so a 40-point
// label gives a button 56 wide.
gui::Response ghost_button(gui::Ui& ui, std::string_view text) {
    const auto& p = theme::active_palette();
    auto layout = ui.painter().layout_no_wrap(std::string(text), ui_font(11), col(p.text_secondary));
    gui::Rect rect;
    auto response = ui.allocate_exact_size({layout->size().x + 16, 20}, gui::Sense::click(), &rect);
    // Set before the visibility test, so a button out of view still reports its role and label.
    response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, true, std::string(text)));
    if (ui.is_rect_visible(rect)) {
        const float t = hover_amount(ui, response.id, response.hovered());
        auto& painter = ui.painter();
        painter.rect_filled(rect, gui::CornerRadius::same(4), mix(col(p.control_fill), col(p.hover_fill), t));
        painter.rect_stroke(rect, gui::CornerRadius::same(4), {1, mix(col(p.border), col(p.outline), t)});
        // The override colour replaces the one used for the layout, so the text can fade without
        // being laid out again.
        painter.galley_with_override_text_color(rect.center() - layout->size() * 0.5f, layout,
                                                mix(col(p.text_secondary), col(p.text), t));
    }
    if (response.hovered()) {
        response.on_hover_cursor(gui::CursorIcon::PointingHand);
    }
    return response;
}

// The larger button, tinted from base towards accent. Its width is the text plus 24 points, but at
// least min_width: with a minimum of 90, a 50-point label gives 90 and an 80-point label gives
// 104.
gui::Response accent_button(gui::Ui& ui, std::string_view text, Color accent, Color base, bool enabled,
                            float min_width) {
    const auto& p = theme::active_palette();
    auto layout = ui.painter().layout_no_wrap(std::string(text), ui_font(12), col(p.text));
    gui::Rect rect;
    auto response = ui.allocate_exact_size({std::max(layout->size().x + 24, min_width), 28},
                                           enabled ? gui::Sense::click() : gui::Sense::hover(), &rect);
    response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, enabled, std::string(text)));
    if (ui.is_rect_visible(rect)) {
        const bool pressed = enabled && response.is_pointer_button_down_on();
        const float t = hover_amount(ui, response.id, enabled && response.hovered());
        Color fill, ink;
        std::uint8_t border_alpha;
        if (enabled) {
            // Full hover moves the fill 22 percent of the way to the accent. Pressing then darkens
            // whatever the hover blend has reached.
            const Color lifted = mix(base, accent, 0.22f);
            fill = mix(base, lifted, t);
            if (pressed) {
                fill = mix(fill, Color::black(), 0.22f);
            }
            // The border strengthens with the hover: 150 at rest, 202 halfway (202.5 rounded down)
            // and 255 at the end, the most a byte holds.
            border_alpha = static_cast<std::uint8_t>(std::min(255.0f, std::floor(150 + 105 * t)));
            ink = col(p.text);
        } else {
            fill = mix(base, col(p.control_fill), 0.55f);
            border_alpha = 90;
            ink = col(p.text_muted);
        }
        auto& painter = ui.painter();
        // A soft ring around the button, fading in with the hover up to alpha 44 and dropped while
        // pressed. It is painted before the body, which then covers any overlap.
        if (t > 0 && !pressed) {
            const auto glow = static_cast<std::uint8_t>(std::min(255.0f, std::floor(44 * t)));
            painter.rect_stroke(rect.expand(1.5f), gui::CornerRadius::same(7), {1.5f, at_alpha(accent, glow)},
                                gui::StrokeKind::Outside);
        }
        painter.rect_filled(rect, gui::CornerRadius::same(5), fill);
        painter.rect_stroke(rect, gui::CornerRadius::same(5), {1, at_alpha(accent, border_alpha)});
        auto at = rect.center() - layout->size() * 0.5f;
        // Half a point down makes the label follow the press.
        if (pressed) {
            at.y += 0.5f;
        }
        painter.galley_with_override_text_color(at, layout, ink);
    }
    if (enabled && response.hovered()) {
        response.on_hover_cursor(gui::CursorIcon::PointingHand);
    }
    return response;
}

void chat_bubble_context_menu(gui::Ui& ui, const gui::Response& area, std::string_view text) {
    // The secondary click is found from the pointer, so the bubble senses no clicks and the links, selectable
    // text and keys inside it keep theirs.
    const auto& input = ui.input();
    const auto pointer = input.interact_pos();
    // Holds a position just in the frame of a secondary click inside the bubble; otherwise it
    // stays empty and requests no opening.
    std::optional<gui::Vec2> open_at;
    if (input.button_clicked(gui::PointerButton::Secondary) && pointer && area.rect.contains(*pointer)) {
        open_at = *pointer;
    }
    // The menu's own id, derived from the bubble's, keeps its state separate from the area's other
    // interactions.
    const auto anchor = ui.interact(area.rect, area.id.with("vovidar_bubble_menu"), gui::Sense::hover());
    gui::context_menu(
        anchor,
        [&](gui::Ui& menu) {
            quova_ui::menu::tighten(menu);
            if (quova_ui::menu::item(menu, quova_app_support::ui_theme::active(), i18n::tr("Copy message")).clicked()) {
                menu.ctx().copy_text(std::string(text));
                menu.close_menu();
            }
        },
        open_at);
}

void conversation_history_menu(gui::Ui& ui, const quova_app_assistant::VovidarState& state,
                               quova_app_shell::NativeShellAction& action) {
    // While a reply is running the menu still opens and lists the conversations, but its rows are
    // disabled and their clicks ignored.
    const bool busy = state.busy();
    const auto t = quova_app_support::ui_theme::active();
    auto key = quova_ui::widgets::field::action_key(ui, t, i18n::tr("Chats"), quova_ui::widgets::field::KeyTone::Plain);
    // The hint is for the closed key: over the open menu it would hide the menu's first row.
    if (!gui::Popup::is_open(ui.ctx(), gui::Popup::default_id(key.id))) {
        key.on_hover_text(busy ? i18n::tr("Stop the current reply first")
                               : i18n::tr("New chat or continue a saved conversation"));
    }
    // The screenshot script may ask for this menu open; the popup stays anchored to the key.
    namespace menu_rows = quova_app_views::menu_rows;
    menu_rows::hold_open(ui.ctx(), gui::Popup::default_id(key.id), menu_rows::MenuShot::Vovidar,
                         key.rect.left_bottom());
    gui::menu_popup_below(key, [&](gui::Ui& menu) {
        menu.set_min_width(220);
        quova_ui::menu::tighten(menu);
        auto fresh = quova_ui::menu::MenuRow::new_row(std::string(i18n::tr("New chat"))).with_theme(t);
        fresh.enabled = !busy;
        if (fresh.ui(menu).clicked() && !busy) {
            action.vovidar.new_conversation = true;
            menu.close_menu();
        }
        quova_ui::menu::separator(menu, t);
        quova_ui::menu::heading(menu, t, i18n::tr("Conversations"));
        const auto& list = *state.conversations;
        // Walked backwards, so the conversation stored last comes first.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const std::string_view title = *it->title;
            // The stored title is compared with the untranslated constant and the label translated
            // afterwards, so the match holds in whatever language the interface uses.
            auto label = title == kNewChatTitle ? std::string(i18n::tr("Untitled chat"))
                                                : truncate_label(title, kMenuTitleChars);
            auto row = quova_ui::menu::MenuRow::new_row(std::move(label)).with_theme(t);
            row.enabled = !busy;
            // Marks the conversation now open.
            row.check_state = it->id == state.active().id;
            const auto [picked, deleted] = quova_ui::menu::row_with_delete(menu, row, i18n::tr("Delete conversation"));
            // Placed after the row is drawn, so a busy state drops the clicks but not the row.
            if (busy) {
                continue;
            }
            // Deletion is tested first and excludes switching, so one click cannot request both.
            // Just the id is recorded, which leaves the list unchanged while the loop walks it.
            if (deleted.clicked()) {
                action.vovidar.delete_conversation = it->id;
                menu.close_menu();
            } else if (picked.clicked()) {
                action.vovidar.switch_conversation = it->id;
                menu.close_menu();
            }
        }
    });
}

}  // namespace quova_app_views_chat
