// Where each system starts on the continuous line, the packer's system starts turned into systems, and every
// measure told its system and its x inside it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "stavel/layout/result/layout_score.h"

namespace stavel_layout::pipeline {

/// Where a system after the first starts on the continuous line, given the running sum of the widths before it
/// (staff spaces): that sum raised to the next multiple of a fine grid. Justified widths that fill the same system
/// width sum to it in different roundings, so without the grid every later system, and all its ink, would stand a
/// unit in the last place elsewhere whenever an earlier system's measures take other widths.
[[nodiscard]] double system_start_x(double running_x);

/// `starts` ascend from 0 and lie below the measure count, so every system holds at least one measure.
[[nodiscard]] std::vector<LayoutSystem> assign_systems(std::vector<LayoutMeasure>& measures,
                                                       std::span<const std::size_t> starts);

}  // namespace stavel_layout::pipeline
