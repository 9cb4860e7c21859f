// Making and checking the fixed measure widths of a layout run's horizontal options.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "stavel/layout/spacing/horizontal_options.h"

namespace stavel_layout::spacing {

/// The options with these fixed widths, sorted by measure; a width that is negative or not finite, or a measure
/// given twice, is refused.
[[nodiscard]] base::Result<HorizontalLayoutOptions, HorizontalOptionsError> horizontal_layout_options(
    std::vector<MeasureWidthOverride> overrides);

/// The first fault of the options, however they were made: a width that is negative or not finite, then a
/// measure given twice, then a measure the score does not have.
[[nodiscard]] std::optional<HorizontalOptionsError> horizontal_options_fault(const HorizontalLayoutOptions& options,
                                                                             std::uint64_t measure_count);

}  // namespace stavel_layout::spacing
