// The bridge from the skinned theme to the form kit's colours and menu style.
#pragma once

#include "faderly/theme.h"
#include "gui/style.h"
#include "quova/ui/theme.h"

namespace quova_ui::daw {

faderly::theme::DawTheme daw_theme(const theme::Theme& t);
void apply_menu_style(gui::Style& style, const theme::Theme& t);

}  // namespace quova_ui::daw
