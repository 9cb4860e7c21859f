// The assistant's prompt field: grows with its text up to a number of rows, then scrolls; Enter submits and
// Shift+Enter breaks the line.
#pragma once

#include <string>
#include <string_view>

#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_ui::widgets::prompt {

float row_height(gui::Ui& ui, const gui::FontId& font);
float prompt_field_height_with_max_rows(gui::Ui& ui, const gui::FontId& font, std::string_view text, unsigned max_rows,
                                        float width);
/// The text entry's response and whether the user submitted.
std::pair<gui::Response, bool> prompt_field_with_max_rows(gui::Ui& ui, const theme::Theme& t, const gui::FontId& font,
                                                          std::string_view hint, float width, std::string& text,
                                                          bool busy, std::string_view id_salt, unsigned max_rows);

}  // namespace quova_ui::widgets::prompt
