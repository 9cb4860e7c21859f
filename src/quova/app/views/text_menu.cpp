/*
 * Runs once per frame for a text field, remembering its selection while no pointer button is down
 * and putting it back when a right-click has moved the caret. The remembered range lives in the
 * context's temporary data under an id derived from the field, so nothing is kept here between
 * frames. The menu then enables its rows from that selection and reports a choice through the
 * caller's slot.
 */
#include "quova/app/views/text_menu.h"

#include "gui/menu.h"
#include "gui/text_edit.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/menu_rows.h"
#include "quova/ui/menu.h"

namespace quova_app_views {

namespace {

namespace i18n = quova_app_support::i18n;

constexpr float kMenuWidth = 150;
/// Where the screenshot script holds the menu open, from the field's top-left corner.
constexpr gui::Vec2 kHeldMenuOffset{60, 40};

/// Whether the field has a selection for the menu: the one kept from before a right-click, else the current one.
bool kept_selection(gui::Context& ctx, const gui::Response& field, bool right_click) {
    const gui::Id keeper = field.id.with("text_menu_selection_keeper");
    auto state = gui::TextEditState::load(ctx, field.id);
    if (!right_click) {
        // A pressed button may already have moved the caret, so the range is saved only while all
        // buttons are up. That leaves the selection from before the press in the keeper.
        if (state && state->cursor && !ctx.input().any_down()) {
            ctx.data().insert_temp(keeper, *state->cursor);
        }
        return state && state->cursor && !state->cursor->is_empty();
    }
    const auto kept = ctx.data().get_temp<gui::CCursorRange>(keeper);
    if (kept && state) {
        // Writing the range back into the field makes the following frames, which read the current
        // cursor, see the same selection while the menu is open.
        state->cursor = *kept;
        state->store(ctx, field.id);
    }
    const auto range = kept ? kept : (state ? state->cursor : std::nullopt);
    return range && !range->is_empty();
}

}  // namespace

void text_edit_context_menu(gui::Ui& ui, const gui::Response& field, std::optional<quova_app_shell::EditCommand>& slot,
                            std::optional<std::string_view> read_only_text) {
    auto& ctx = ui.ctx();
    const auto& input = ctx.input();
    const bool right_click = input.button_clicked(gui::PointerButton::Secondary) && input.interact_pos() &&
                             field.rect.contains(*input.interact_pos());
    const bool editable = !read_only_text;
    if (editable && right_click) {
        field.request_focus();
    }
    // Evaluated in each frame and not just on a right-click, since the ordinary frames are what
    // fill the keeper. A read-only field skips it.
    const bool selection = editable && kept_selection(ctx, field, right_click);
    std::optional<gui::Vec2> held;
    if (editable) {
        held = menu_rows::hold_open(ctx, field.id.with("context_menu"), menu_rows::MenuShot::Text,
                                    field.rect.min + kHeldMenuOffset);
    }
    const auto t = quova_app_support::ui_theme::active();
    // Set inside the menu callback and handed over after it, so a frame without a choice leaves
    // `slot` untouched.
    std::optional<quova_app_shell::EditCommand> chosen;
    gui::context_menu(
        field,
        [&](gui::Ui& menu) {
            menu.set_min_width(kMenuWidth);
            quova_ui::menu::tighten(menu);
            if (read_only_text) {
                if (quova_ui::menu::item(menu, t, i18n::tr("Copy all")).clicked()) {
                    menu.ctx().copy_text(std::string(*read_only_text));
                    menu.close_menu();
                }
                return;
            }
            using quova_app_shell::EditCommand;
            struct Item {
                std::string_view label;
                std::string_view key;
                EditCommand command;
                bool needs_selection;
            };
            constexpr Item kItems[] = {{"Cut", "X", EditCommand::Cut, true},
                                       {"Copy", "C", EditCommand::Copy, true},
                                       {"Paste", "V", EditCommand::Paste, false}};
            for (const auto& item : kItems) {
                auto row = quova_ui::menu::MenuRow::new_row(std::string(i18n::tr(item.label))).with_theme(t);
                row.keys = {"⌘", std::string(item.key)};
                // Cut and Copy need a non-empty selection. Paste is enabled regardless, as the
                // clipboard is not consulted here.
                row.enabled = !item.needs_selection || selection;
                if (row.ui(menu).clicked() && row.enabled) {
                    chosen = item.command;
                    menu.close_menu();
                }
            }
        },
        held);
    if (chosen) {
        slot = chosen;
        // The command is replayed as input in a later frame, so the field asks for the focus in
        // order to receive it.
        field.request_focus();
    }
}

}  // namespace quova_app_views
