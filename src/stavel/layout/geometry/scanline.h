// Scan-line questions on one prepared region, shared by the overlap, band, clearance and displacement queries.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/prepared_collision.h"

namespace stavel_layout::shape {

class ClearanceVisitor;

/// The filled intervals across the axis at each level (ascending levels), by the nonzero winding rule; intervals of
/// 1e-9 or less are dropped.
[[nodiscard]] std::vector<IntervalList> filled_intervals_for_levels(const PreparedCollisionRegion& region,
                                                                    std::span<const double> levels, Axis axis);
/// The least start and greatest end of the filled intervals at each level, absent where nothing is filled.
[[nodiscard]] std::vector<std::optional<Interval>> filled_extrema_for_levels(const PreparedCollisionRegion& region,
                                                                             std::span<const double> levels, Axis axis);
/// Walks the ascending levels over both regions together and visits each level where both have ink with the two
/// extents `filled_extrema_for_levels` gives there; the second region's extent is not worked out where the first has
/// none.
void visit_filled_extrema_pairs(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b,
                                std::span<const double> levels, Axis axis, ClearanceVisitor& visitor);
/// Whether two ranges overlap by more than 1e-9 once the second is widened by `error`.
[[nodiscard]] bool bounds_overlap_y_with_error(double a_min, double a_max, double b_min, double b_max, double error);
/// lo, hi, then the axis coordinate of every vertex of a and then of b strictly between them (unsorted).
[[nodiscard]] std::vector<double> vertex_sweep_levels(const PreparedCollisionRegion& a,
                                                      const PreparedCollisionRegion& b, Axis axis, double lo,
                                                      double hi);
/// The midpoint of each pair of consecutive levels.
[[nodiscard]] std::vector<double> sample_overlap_levels(std::span<const double> levels);
/// A lower bound of the distance from p to the segment a–b; 0 whenever the bound cannot be certified.
[[nodiscard]] double point_segment_distance(Point p, Point a, Point b);

}  // namespace stavel_layout::shape
