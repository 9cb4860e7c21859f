// The grid the skinned views keep the spaces they add to a layout on.
#pragma once

#include <cmath>

namespace quova_ui::layout_grid {

/// Steps of the grid in one point: a power of two, so that sums of snapped lengths stay exact in float and a row
/// laid out again lands where it stood.
inline constexpr float kStepsPerPoint = 32;

/// A length in points rounded to the nearest step of the grid.
[[nodiscard]] inline float snapped(float points) {
    return std::round(points * kStepsPerPoint) / kStepsPerPoint;
}

}  // namespace quova_ui::layout_grid
