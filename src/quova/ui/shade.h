// Lighter and darker shades of the skinned kit's colours, for the states of its keys and surfaces.
#pragma once

#include "gui/color.h"

namespace quova_ui::shade {

/// Every channel of a premultiplied colour, alpha too, times `k`, rounded and held to 255: lighter above 1,
/// darker below.
[[nodiscard]] gui::Color scaled(gui::Color c, float k);

}  // namespace quova_ui::shade
