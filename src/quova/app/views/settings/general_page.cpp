/*
 * Draws the general preferences as a form without any state of its own beyond the open flag. Each
 * control starts from a local copy of the process-wide value, and an edit changes only that copy
 * and fills the matching field of the shell action. Until the application has carried out the
 * request, the next frame shows the old value again.
 */
#include "quova/app/views/settings/general_page.h"

#include <array>
#include <utility>

#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_settings.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/form_rows.h"
#include "quova/app/views/settings/settings_window.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_settings {

namespace {

namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace surfaces = quova_ui::widgets::surfaces;
namespace rows = quova_app_views::form_rows;
namespace ui_settings = quova_app_support::ui_settings;
using Theme = quova_ui::theme::Theme;
using i18n::Lang;

constexpr float kComboWidth = 300;
constexpr float kBodySpacing = 10;

/// Each language is named in its own language, untranslated.
constexpr std::array<std::pair<Lang, std::string_view>, 2> kLanguages{{
    {Lang::English, "English"},
    {Lang::Spanish, "Español"},
}};

// Takes the untranslated title and translates it here, so callers pass the English key.
void group(gui::Ui& ui, const Theme& t, std::string_view title, const std::function<void(gui::Ui&)>& rows) {
    surfaces::recessed_group(ui, t, i18n::tr(title), rows);
}

/// A lit check of a process-wide flag; a toggle becomes the request.
void flag_row(gui::Ui& ui, const Theme& t, const std::atomic<bool>& flag, std::string_view label, std::string_view note,
              std::optional<bool>& request) {
    // The control edits this copy and the atomic itself is never written here. Relaxed order is
    // enough because the flag guards no other data.
    bool value = flag.load(std::memory_order_relaxed);
    rows::form_row(ui, t, "", [&](gui::Ui& row) {
        if (field::led_check(row, t, value, i18n::tr(label)).changed()) {
            // Set only in a frame with a toggle; otherwise the optional keeps what it held, which
            // lets "no change" differ from "switch off".
            request = value;
        }
    });
    rows::form_note(ui, t, i18n::tr(note));
}

// Builds the three groups, each of which writes to its own fields of the action.
void general_body(gui::Ui& ui, const Theme& t, quova_app_shell::NativeShellAction& action) {
    ui.spacing_mut().item_spacing.y = kBodySpacing;
    group(ui, t, "Appearance", [&](gui::Ui& g) {
        // The size is fixed at five, so the palette table must hold at least five entries, and one
        // added beyond them is listed only after this number grows.
        std::array<std::pair<std::size_t, std::string_view>, 5> palettes{};
        for (std::size_t i = 0; i < palettes.size(); ++i) {
            // The value of an option is its index in the table, the same number that
            // `active_index` returns and `set_palette` receives.
            palettes[i] = {i, quova_app_support::theme::PALETTES[i].name};
        }
        std::size_t palette = quova_app_support::theme::active_index();
        rows::form_row(g, t, i18n::tr("Theme"), [&](gui::Ui& row) {
            // The combo writes its pick into `palette` and answers true on a change, so the
            // request below carries the new index.
            if (field::combo_value<std::size_t>(row, t, "general_theme", palette, palettes, kComboWidth)) {
                action.set_palette = palette;
            }
        });
        Lang language = i18n::active();
        rows::form_row(g, t, i18n::tr("Language"), [&](gui::Ui& row) {
            if (field::combo_value<Lang>(row, t, "general_language", language, kLanguages, kComboWidth)) {
                action.set_language = language;
            }
        });
    });
    group(ui, t, "Accessibility", [&](gui::Ui& g) {
        flag_row(g, t, ui_settings::REDUCED_MOTION, "Reduce motion",
                 "Stops pulses and fades; progress remains visible.", action.set_reduced_motion);
    });
    group(ui, t, "Status bar", [&](gui::Ui& g) {
        flag_row(g, t, ui_settings::SHOW_DIAGNOSTICS, "Show engine diagnostics",
                 "Strip cache, buffer size and live voices, for troubleshooting.", action.set_show_diagnostics);
    });
}

}  // namespace

void general_settings_window(gui::Context& ctx, bool& open, quova_app_shell::NativeShellAction& action) {
    if (!open) {
        return;
    }
    const auto outcome = settings_frame(ctx, SettingsPage::General, [&](gui::Ui& column) {
        const Theme t = quova_app_support::ui_theme::active();
        bool close = page_header(column, t, SettingsPage::General);
        page_body(column, quova_app_shell::settings_page_texts(SettingsPage::General).body_key,
                  [&](gui::Ui& body) { general_body(body, t, action); });
        // The footer call stands first on purpose: with `close` in front, the short-circuit would
        // leave the footer undrawn in the frame where the header asks to close.
        close = done_footer(column, t) || close;
        return close;
    });
    // Runs after the whole page is drawn, so the flag does not change while the frame is still
    // using it.
    apply_settings_outcome(outcome, open, action);
}

}  // namespace quova_app_views_settings
