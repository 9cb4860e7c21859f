/*
 * Edits the instrument label of a rack member and lists the names a plug-in reports. The strings
 * from exposed_names can serve label_editor as menu choices and identity_panel as its list. The
 * editor keeps no text of its own between frames: the caller has to store the label it returns, or
 * the next frame starts from the old one.
 */
#include "quova/app/views/instruments/instrument_mapping.h"

#include "gui/scroll_area.h"
#include "quova/app/racks/rack_draft.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/form_parts.h"

namespace quova_app_views_instruments::instrument_mapping {

namespace {

namespace i18n = quova_app_support::i18n;
namespace parts = quova_ui::widgets::form_parts;

constexpr float kLabelWellWidth = 150;
constexpr float kNamesMaxHeight = 80;

}  // namespace

std::string bounded_label(std::string_view text) {
    return quova_app_racks::without_controls(text);
}

// Repeated names are kept, so the result has as many entries as there are programs.
std::vector<std::string> exposed_names(std::span<const quova_app_racks::LoadedInstrumentIdentity> programs) {
    std::vector<std::string> names;
    names.reserve(programs.size());
    for (const auto& program : programs) {
        names.push_back(program.unit_name ? *program.unit_name + " · " + program.program_name : program.program_name);
    }
    return names;
}

// The well and the menu both edit `buffer`, a fresh copy of the current label. No value means that
// neither changed it, while a well the user emptied returns an empty string, so callers must tell
// the two apart.
std::optional<std::string> label_editor(gui::Ui& ui, const std::optional<std::string>& current,
                                        std::span<const std::string> names) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    std::string buffer = current.value_or(std::string());
    bool changed = false;
    const auto well = [&](gui::Ui& row) {
        parts::TextWellOptions options;
        options.hint = i18n::tr_in(lang, "unassigned");
        const auto response =
            parts::text_well(row, t, gui::Id::of("instrument_label"), buffer, options, kLabelWellWidth);
        response.on_hover_text(
            i18n::tr_in(lang, "User-confirmed internal instrument for this part; set its MIDI channel alongside."));
        changed = changed || response.changed();
    };
    if (names.empty()) {
        well(ui);
    } else {
        ui.horizontal([&](gui::Ui& row) {
            well(row);
            parts::menu_key(row, t, i18n::tr_in(lang, "Use exposed name…"), [&](gui::Ui& menu) {
                quova_ui::menu::tighten(menu);
                for (const auto& name : names) {
                    auto entry = quova_ui::menu::MenuRow(name).with_theme(t);
                    // Compares text, so a label typed by hand ticks the exposed name it equals.
                    entry.check_state = name == buffer;
                    if (entry.ui(menu).clicked()) {
                        // The well has been drawn already in this frame, so the picked name shows
                        // there once the caller has stored it.
                        buffer = name;
                        changed = true;
                        menu.close_menu();
                    }
                }
            });
        });
    }
    if (!changed) {
        return std::nullopt;
    }
    // Typed and picked labels pass the same cleaning.
    return bounded_label(buffer);
}

void identity_panel(gui::Ui& ui, std::span<const std::string> names) {
    gui::ScrollArea::vertical()
        .id_salt("internal_instrument_names")
        .max_height(kNamesMaxHeight)
        .show(ui, [&](gui::Ui& list) {
            for (const auto& name : names) {
                list.label(name);
            }
        });
}

}  // namespace quova_app_views_instruments::instrument_mapping
