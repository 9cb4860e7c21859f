// The measure column grid: the measures of a laid-out row, each given as a fraction of the row's width, rounded to
// contiguous whole-pixel columns at a scale, so that lane strips cut on measure boundaries without gaps or overlaps.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "stavel/core/core_error.h"
#include "stavel/core/measure_geometry.h"

namespace stavel_core {

/// Checks that the measures are there, numbered from 0 in order, and that each one's ranges run forward and its
/// times do not go back against the previous measure's.
[[nodiscard]] base::Result<void, CoreError> validate_measures(std::span<const grid::MeasureGeometry> measures);

}  // namespace stavel_core

namespace stavel_core::grid {

struct GridColumn {
    std::uint32_t measure_index = 0;
    std::int32_t x = 0;      ///< left edge, pixels
    std::int32_t width = 0;  ///< pixels, never negative
    friend bool operator==(const GridColumn&, const GridColumn&) = default;
};

struct ColumnGrid {
    std::vector<GridColumn> columns;        ///< one per measure, in measure order, each starting where the last ends
    std::vector<MeasureGeometry> measures;  ///< what the grid was built from
    double scale = 0.0;                     ///< pixels per unit of row width

    /// The columns at `scale` pixels per row width. The render extents must tile [0, 1] within 1e-9.
    [[nodiscard]] static base::Result<ColumnGrid, CoreError> build(std::span<const MeasureGeometry> measures,
                                                                   double scale);
};

}  // namespace stavel_core::grid
