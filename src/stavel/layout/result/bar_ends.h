// Where the bars of a laid-out score end. A measure that a multimeasure rest counts after its first is drawn inside
// the rest's bar: it takes no room of its own (every other measure is wider than nothing), so no barline stands
// between it and the measure before.
#pragma once

#include <cstddef>
#include <span>

#include "stavel/layout/result/layout_score.h"

namespace stavel_layout {

/// Whether the measure lies inside the bar of an earlier measure's multimeasure rest.
[[nodiscard]] inline bool inside_multirest_bar(const LayoutMeasure& measure) {
    return measure.width == 0.0;
}

/// Whether a bar ends after the measure at `index`: not where the next measure lies inside the same rest's bar.
[[nodiscard]] inline bool bar_ends_after(std::span<const LayoutMeasure> measures, std::size_t index) {
    return index + 1 >= measures.size() || !inside_multirest_bar(measures[index + 1]);
}

}  // namespace stavel_layout
