// Where a time of a measure stands across the page.
#pragma once

#include "stavel/layout/result/layout_score.h"
#include "stavel/model/ratio.h"

namespace stavel_layout::placed {

/// The measure's x plus the x of the time column at exactly `onset`, or, between columns, of the time
/// interpolated from the measure's anchors.
[[nodiscard]] double onset_x(const LayoutMeasure& measure, const stavel_model::ratio::Ratio& onset);

}  // namespace stavel_layout::placed
