// Read-only indicators: the status dot with its label, and the status chip.
#pragma once

#include <optional>
#include <string_view>

#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_ui::widgets::status {

void status_dot(gui::Ui& ui, const theme::Theme& t, const gui::FontId& font, std::string_view label, gui::Color color,
                bool solid, std::optional<std::string_view> tooltip);
float status_dot_width(gui::Ui& ui, const gui::FontId& font, std::string_view label);
void status_chip(gui::Ui& ui, const theme::Theme& t, std::string_view label, gui::Color text, gui::Color fill);

}  // namespace quova_ui::widgets::status
