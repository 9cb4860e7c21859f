// The rows of the Plug-ins page: one for each detected instrument, each detected effect and each skipped bundle.
// A row shows what is known of its component (format, version, category, availability, bank capability, why an
// effect cannot be used, why a bundle was skipped) and leaves a request in the frame's action for each of its
// controls; it never changes the preferences itself.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/response.h"
#include "gui/ui.h"
#include "quova/app/catalog/instrument_category.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/views/settings/plugin_manager_state.h"
#include "quova/ui/theme.h"
#include "quova/ui/widgets/form_parts.h"

namespace quova_app_views_settings::plugin_rows {

using quova_app_catalog::instrument_category::InstrumentCategory;
using quova_ui::widgets::form_parts::LensStatus;

/// What the right end of a row's title line shows; nothing without a lens.
struct RowStatus {
    std::string label;
    std::optional<LensStatus> lens;
    std::optional<std::string> help;
};

struct AvailabilityText {
    std::string label;
    std::optional<std::string> help;
};
/// Translated.
[[nodiscard]] AvailabilityText availability_status(const quova_app_catalog::ComponentAvailability& availability);

/// "Vendor · VST3 · Version 2.1 · Piano", translated.
[[nodiscard]] std::string instrument_meta_line(const quova_app_catalog::InstrumentInfo& instrument,
                                               InstrumentCategory category);

struct BankRowState {
    std::optional<std::string> note;
    /// The user treats the instrument as a bank without curation.
    bool treated_as_bank = false;
};
[[nodiscard]] BankRowState bank_row_state(const quova_app_catalog::InstrumentInfo& instrument,
                                          const quova_app_catalog::PluginPreferences& preferences);

/// Why an effect cannot be used in a chain, translated; none when it can.
[[nodiscard]] std::optional<std::string> effect_note(const quova_app_catalog::EffectInfo& effect);

struct ListRowTexts {
    std::string_view title;
    std::string_view title_hover;
    std::string_view detail;
    std::optional<std::string_view> detail_hover;
    const RowStatus& status;
    std::optional<std::string_view> note;
};
/// One row: the LED that shows the component in the pickers, the title and status, the detail and note lines,
/// and the bank menu on a secondary click of the title when there is one. True when the LED was toggled.
bool list_row(gui::Ui& ui, bool& enabled, const ListRowTexts& texts, const std::function<void(gui::Ui&)>* bank_menu);

void component_row(gui::Ui& ui, const quova_app_catalog::InstrumentInfo& instrument,
                   const quova_app_catalog::PluginPreferences& preferences, InstrumentCategory category,
                   quova_app_shell::NativeShellAction& action);
void effect_row(gui::Ui& ui, const quova_app_catalog::EffectInfo& effect,
                const quova_app_catalog::PluginPreferences& preferences, quova_app_shell::NativeShellAction& action);
void quarantined_row(gui::Ui& ui, const std::filesystem::path& bundle, const quova_ui::theme::Theme& t,
                     quova_app_shell::NativeShellAction& action, const PluginManagerUi& state,
                     const quova_app_catalog::PluginPreferences& preferences);

/// The etched line under a row, beneath its text column.
void row_separator(gui::Ui& ui, const quova_ui::theme::Theme& t);
/// One wrapped line of secondary text.
void caption(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text);
/// The page's plain keys: 72 points wide, drawn disabled unless `enabled`.
gui::Response key(gui::Ui& ui, bool enabled, const quova_ui::theme::Theme& t, std::string_view label);

}  // namespace quova_app_views_settings::plugin_rows
