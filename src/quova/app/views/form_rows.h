// The one form layout of the settings pages and the Export dialog: a right-aligned label column 120 points wide
// and a value column 132 points from the row's left edge, with notes and notices aligned to the value column;
// and the popup guard with which a form window keeps the click that dismisses a combo list from closing it.
#pragma once

#include <functional>
#include <string_view>

#include "gui/context.h"
#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_app_views::form_rows {

/// Where every value widget of a form starts, from the row's left edge.
inline constexpr float kLabelWidth = 120;
inline constexpr float kValueColumn = 132;

/// One labelled row; an empty label keeps the contents in the value column. Texts arrive translated.
void form_row(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view label,
              const std::function<void(gui::Ui&)>& contents);
/// An explanatory note under a row, wrapped, in the secondary text colour; nothing for an empty text.
void form_note(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text);
/// A notice with a lit lamp: amber and in the warning colour for a warning, else in the accent colour.
void notice_row(gui::Ui& ui, const quova_ui::theme::Theme& t, bool warning, std::string_view text);
/// A short note after a value in a row, cut with an ellipsis to the space left and then shown whole on hover.
gui::Response inline_note(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text);

/// Whether a popup (a combo list, a menu) was open when this frame first asked; later calls in the same frame
/// give the same answer even after the popup closed.
[[nodiscard]] bool popup_open_at_frame_start(gui::Context& ctx);

}  // namespace quova_app_views::form_rows
