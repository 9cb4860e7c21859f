// The form pieces of the assistant's settings page: a labelled row, a caption under a row with its longer
// explanation on hover, and a link line that opens a provider's page.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_app_views_settings::vovidar_form {

/// Where captions under a control start, and under a check.
inline constexpr float kNoteIndent = 140;
inline constexpr float kCheckNoteIndent = 154;

/// A 120-point label column and the control filling the rest; texts arrive translated.
void row(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view label,
         const std::function<void(gui::Ui&)>& contents);
/// A caption pulled up under the row above; the detail shows on hover.
void note(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view caption,
          std::optional<std::string_view> detail, float indent);
/// A link line under a row that opens the address in the browser.
void link_note(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text, std::string_view url);
/// A failure line under a row, with its text as tooltip.
void error_line(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text);

}  // namespace quova_app_views_settings::vovidar_form
