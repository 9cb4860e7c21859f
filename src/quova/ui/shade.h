// Lighter and darker shades of the skinned kit's colours, for the states of its keys and surfaces.
#pragma once

#include "gui/color.h"
#include "quova/ui/theme.h"

namespace quova_ui::shade {

/// Every channel of a premultiplied colour, alpha too, times `k`, rounded and held to 255: lighter above 1,
/// darker below.
[[nodiscard]] gui::Color scaled(gui::Color c, float k);
/// Whether the theme's panels are light, by their luma: the kit's surfaces and keys then take their tints from the
/// highlight colour rather than the text colour.
[[nodiscard]] bool panel_is_light(const theme::Theme& t);

}  // namespace quova_ui::shade
