// Solving one prepared measure: the x of its columns at its natural width or at a width asked of it, with the
// squeezed and stretched bounds and the springs that later stretch it; and the services that read a solved measure.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "stavel/layout/spacing/prepared_measure.h"
#include "stavel/model/score.h"

namespace stavel_layout::spacing {

/// A width fixed from outside: by the caller's options or by system justification.
struct MeasureWidthRequest {
    std::size_t measure = 0;
    double width = 0.0;
};

/// The measure at the requested width (never below its minimum; a request below it is reported), or at its natural
/// width without a request.
[[nodiscard]] base::Result<MeasureX, HorizontalError> solve_prepared_measure_x(
    const PreparedMeasureX& prepared, std::optional<MeasureWidthRequest> request = std::nullopt);

/// The force at which the springs, stretched together, absorb `extra`; none when `extra` is not finite and
/// positive or no spring stretches. Each spring then takes max(length, force × compliance).
[[nodiscard]] std::optional<double> stretch_springs(std::span<const Spring> springs, double extra);

/// The x of a time by linear interpolation between anchors sorted by time; clamped to the first and last anchor.
[[nodiscard]] double tick_to_relative(std::span<const TimeAnchor> anchors, const Ratio& time);

/// One anchor per column, with the measure's start and end added where no column stands there.
[[nodiscard]] std::vector<TimeAnchor> build_anchors(const MeasureX& measure, const Ratio& duration);

/// The time the measure's content fills: the longest voice over every part and staff.
[[nodiscard]] Ratio content_used(const stavel_model::score::Score& score, std::size_t measure);

}  // namespace stavel_layout::spacing
