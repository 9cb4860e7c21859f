// Where a time of a measure stands across the page.
#pragma once

#include "stavel/layout/result/layout_score.h"
#include "stavel/model/event.h"
#include "stavel/model/ratio.h"

namespace stavel_layout::placed {

/// The measure's x plus the x of the time column at exactly `onset`, or, between columns, of the time
/// interpolated from the measure's anchors.
[[nodiscard]] double onset_x(const LayoutMeasure& measure, const stavel_model::ratio::Ratio& onset);

/// The authored position a component of a direction is drawn by. A direction measures its default x from its own
/// musical position; an offset moves the direction to another time, and a default x measured from where it was
/// written means nothing in another layout of the music, so there the default x is left out.
[[nodiscard]] stavel_model::notation::ManualPosition direction_position(
    const stavel_model::notation::ManualPosition& position, const stavel_model::score::DirectionMark& mark);

}  // namespace stavel_layout::placed
