// The skinned kit's theme derived from a palette, so that every widget follows the active palette.
#pragma once

#include "quova/app/support/palettes.h"
#include "quova/ui/theme.h"

namespace quova_app_support::ui_theme {

/// Sixteen colours and the hardware-look record from the palette's words. Pure.
[[nodiscard]] quova_ui::theme::Theme from_palette(const theme::Palette& palette);
/// The theme of the active palette.
[[nodiscard]] quova_ui::theme::Theme active();
/// White or black, whichever contrasts more with `c` (a tie gives white).
[[nodiscard]] gui::Color readable_text_on(gui::Color c);

}  // namespace quova_app_support::ui_theme
