// Turns the packer's system starts into systems and tells every measure its system and its x inside it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "stavel/layout/result/layout_score.h"

namespace stavel_layout::pipeline {

/// `starts` ascend from 0 and lie below the measure count, so every system holds at least one measure.
[[nodiscard]] std::vector<LayoutSystem> assign_systems(std::vector<LayoutMeasure>& measures,
                                                       std::span<const std::size_t> starts);

}  // namespace stavel_layout::pipeline
