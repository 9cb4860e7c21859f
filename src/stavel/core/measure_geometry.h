// The geometry of one measure column of a laid-out row of measures, as the measure column grid reads it: its time
// ranges and its horizontal extents as fractions of the row's width.
#pragma once

#include <cstdint>

namespace stavel_core::grid {

struct MeasureGeometry {
    double qstamp_start = 0.0;  ///< time range in quarter-note stamps
    double qstamp_end = 0.0;
    double content_x_start = 0.0;  ///< the extent of the measure's content, as a fraction of the row width
    double content_x_end = 0.0;
    double render_x_start = 0.0;  ///< the extent the measure occupies when rendered; all measures tile [0, 1]
    double render_x_end = 0.0;
    double ms_start = 0.0;  ///< time range in milliseconds
    double ms_end = 0.0;
    std::uint32_t index = 0;  ///< equals the measure's position in the list
    friend bool operator==(const MeasureGeometry&, const MeasureGeometry&) = default;
};

}  // namespace stavel_core::grid
