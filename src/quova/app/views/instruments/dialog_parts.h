// The small drawing pieces every part of the Instruments dialog shares: keys that may be disabled, captions,
// inline labels and column headings.
#pragma once

#include <functional>
#include <string_view>

#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_app_views_instruments {

/// A key-cap button, drawn disabled when `enabled` is false.
gui::Response key(gui::Ui& ui, std::string_view text, bool enabled, float min_width = 0);
/// A wrapping caption at 11.5 points after a 4-point gap.
void caption(gui::Ui& ui, std::string_view text);
/// A label in the interface font at 12 points.
void inline_label(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text);
/// The same at 11 points.
void column_heading(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text);

}  // namespace quova_app_views_instruments
