/*
 * Builds a part's menu from the shell's state and turns a click into a change. Mute and Solo
 * clicks are only noted while the menu is drawn, then applied to the shell and sent to the audio
 * side afterwards. A freeze click instead writes a request into the caller's action object. The
 * freeze row's label, check mark and action are worked out before drawing, so what the row shows
 * and what a click files come from the same decision.
 */
#include "quova/app/views/studio/part_context_menu.h"

#include "gui/context.h"
#include "gui/menu.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/menu_rows.h"
#include "quova/app/views/studio/part_rules.h"
#include "quova/ui/menu.h"

namespace quova_app_views_studio {
namespace {

namespace act = quova_app_racks::freeze_action;
namespace play = quova_app_racks::play;
namespace i18n = quova_app_support::i18n;

constexpr float kMenuMinWidth = 170;
constexpr gui::Vec2 kScreenshotOffset{120, 24};

std::string tr(std::string_view text) {
    return std::string(i18n::tr(text));
}

// The list may be shorter than the number of parts; a part beyond its end counts as having no
// instrument.
bool has_part_instrument(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto& list = *shell.part_instruments;
    return part < list.size() && list[part].has_value();
}

// Must test the same statuses as status_action, so that the label names what the click does.
std::string freeze_label(const quova_app_racks::PartPlayStatus& status) {
    if (std::holds_alternative<play::Freezing>(status)) {
        return tr("Cancel freeze");
    }
    if (std::holds_alternative<play::Frozen>(status)) {
        return tr("Unfreeze");
    }
    if (std::holds_alternative<play::Failed>(status)) {
        return tr("Retry voice");
    }
    return tr("Freeze");
}

// The instrument matters only once the three special statuses are ruled out, so a frozen part can
// be unfrozen even after its instrument is gone.
quova_app_racks::FreezeButtonAction status_action(const quova_app_racks::PartPlayStatus& status, bool has_instrument) {
    if (std::holds_alternative<play::Freezing>(status)) {
        return act::CancelFreeze{};
    }
    if (std::holds_alternative<play::Frozen>(status)) {
        return act::Unfreeze{};
    }
    if (std::holds_alternative<play::Failed>(status)) {
        return act::RetryVoice{};
    }
    if (has_instrument) {
        return act::Freeze{};
    }
    return act::Disabled{tr("This part has nothing to freeze yet.")};
}

}  // namespace

FreezeMenuRow freeze_menu_row(const quova_app_shell::ShellState& shell, std::size_t part,
                              const quova_app_racks::PartPlayStatus& status, bool editor_open, bool export_running) {
    // Label and check mark follow the status even when the action is refused: during an export a
    // frozen part shows a checked but disabled Unfreeze. The Freeze given here is a placeholder
    // that each branch below replaces.
    FreezeMenuRow row{freeze_label(status), std::holds_alternative<play::Frozen>(status), act::Freeze{}};
    // The export is tested first, so its reason is the one shown when an editor is open as well.
    if (export_running) {
        row.action = act::Disabled{tr("Wait for the export to finish, then freeze.")};
    } else if (editor_open) {
        row.action = act::Disabled{tr("Close the plugin editor before freezing this part.")};
    } else {
        row.action = status_action(status, has_part_instrument(shell, part));
    }
    // Kept as a named local because the view refers to data this object holds, and both must last
    // through the next call.
    const ShellSharedOutput shared(shell);
    // The shared-output rule has the last word: whatever it returns replaces the action chosen
    // above.
    row.action = quova_app_racks::member_freeze_click(shared.view(), part, std::move(row.action));
    return row;
}

// Each request has its own field, and the others are left as they were. Cancelling is a plain flag
// without a part number.
void file_freeze_request(const quova_app_racks::FreezeButtonAction& action, std::size_t part,
                         quova_app_shell::NativeShellAction& out) {
    if (std::holds_alternative<act::Freeze>(action)) {
        out.freeze_part = part;
    } else if (std::holds_alternative<act::Unfreeze>(action)) {
        out.unfreeze_part = part;
    } else if (std::holds_alternative<act::CancelFreeze>(action)) {
        out.cancel_freeze = true;
    } else if (std::holds_alternative<act::RetryVoice>(action)) {
        out.retry_voice_part = part;
    }
}

void part_context_menu(gui::Ui& ui, const gui::Response& row, quova_app_shell::ShellState& shell,
                       quova_app_shell::AppAudioView& audio, const PartMenuFacts& facts,
                       quova_app_shell::NativeShellAction& out) {
    namespace menu_rows = quova_app_views::menu_rows;
    auto& ctx = ui.ctx();
    // Only a secondary click inside the row, edges included, opens its menu.
    gui::Response opener = row;
    const auto pointer = ctx.input().interact_pos();
    const bool inside = pointer && pointer->x >= row.rect.left() && pointer->x <= row.rect.right() &&
                        pointer->y >= row.rect.top() && pointer->y <= row.rect.bottom();
    // Overwrites the click flag on a copy, so the caller's response stays untouched while the menu
    // sees only clicks that pass the bounds test.
    opener.clicked_[int(gui::PointerButton::Secondary)] =
        inside && ctx.input().button_clicked(gui::PointerButton::Secondary);
    std::optional<gui::Vec2> held;
    // The order of the tests matters: the claim is attempted only for part 0 and only when the
    // track menu is the one asked for.
    if (facts.part == 0 && menu_rows::screenshot_menu() == menu_rows::MenuShot::Track &&
        menu_rows::claim(ctx, menu_rows::claim_id(), ctx.frame_nr())) {
        held = row.rect.left_top() + kScreenshotOffset;
    }

    // A part without an entry in the track controls shows both switches off.
    bool mute = false;
    bool solo = false;
    for (const auto& e : shell.track_controls) {
        if (e.part == facts.part) {
            mute = e.controls.mute;
            solo = e.controls.solo;
            break;
        }
    }
    // These facts are fixed before the menu is drawn, so a click inside it cannot change the rows
    // halfway through.
    const auto lock = mute_solo_lock(shell, facts.part, facts.running_rack_freeze);
    const bool owns = owns_its_sound(shell, facts.part);
    const auto freeze = freeze_menu_row(shell, facts.part, facts.status, facts.editor_open, facts.export_running);
    bool toggle_mute = false;
    bool toggle_solo = false;
    // The callback writes to locals by reference and they are read right after this call, so it
    // has to run within the call.
    gui::context_menu(
        opener,
        [&](gui::Ui& menu) {
            const auto theme = quova_app_support::ui_theme::active();
            // A justified column takes all the width it is offered, and a menu's first, measuring frame is
            // offered the rest of the window: measured at their own widths, the rows keep the menu as narrow as
            // its widest row.
            if (menu.is_sizing_pass()) {
                menu.set_layout(gui::Layout::top_down(gui::Align::Min));
            }
            quova_ui::menu::tighten(menu);
            menu.set_min_width(kMenuMinWidth);
            // Records the click instead of toggling at once. A locked row ignores clicks and gives
            // the lock's reason on hover.
            auto switch_row = [&](std::string_view label, bool on, bool& noted) {
                auto r = quova_ui::menu::MenuRow(tr(label)).with_theme(theme);
                r.check_state = on;
                r.enabled = !lock;
                const auto response = r.ui(menu);
                if (lock) {
                    response.on_hover_text_at_pointer(*lock);
                } else if (response.clicked()) {
                    noted = true;
                    menu.close_menu();
                }
            };
            switch_row("Mute", mute, toggle_mute);
            switch_row("Solo", solo, toggle_solo);
            // A part that plays through another member's sound gets no freeze row; its menu ends
            // after Solo.
            if (!owns) {
                return;
            }
            quova_ui::menu::separator(menu, theme);
            auto r = quova_ui::menu::MenuRow(freeze.label).with_theme(theme);
            r.check_state = freeze.checked;
            // Points into freeze.action, which stays unchanged while the menu is drawn.
            const auto* disabled = std::get_if<act::Disabled>(&freeze.action);
            r.enabled = disabled == nullptr;
            const auto response = r.ui(menu);
            if (disabled) {
                response.on_hover_text_at_pointer(disabled->reason);
            } else if (response.clicked()) {
                file_freeze_request(freeze.action, facts.part, out);
                menu.close_menu();
            }
        },
        held);
    if (toggle_mute) {
        quova_app_shell::toggle_track_mute(shell, facts.part);
    }
    if (toggle_solo) {
        quova_app_shell::toggle_track_solo(shell, facts.part);
    }
    // Sent after the toggles, because send_part_switches reads the new values back from the
    // shell's track controls.
    if (toggle_mute || toggle_solo) {
        send_part_switches(shell, audio, facts.part);
    }
}

}  // namespace quova_app_views_studio
