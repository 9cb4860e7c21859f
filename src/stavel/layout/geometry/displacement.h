// The building blocks of the displacement queries of `EngravingShape`: box distances, the merge rule and the
// displacement of one collision region against another.
#pragma once

#include <cmath>
#include <optional>
#include <utility>

#include "stavel/layout/geometry/displacement_types.h"
#include "stavel/layout/geometry/prepared_collision.h"

namespace stavel_layout::shape {

class EngravingShape;

/// The answer of a displacement query that may stop once its answer is known to lie beyond a limit.
struct LimitedDisplacement {
    std::optional<ShapeDisplacement> found;  ///< the answer, absent as well when it lies beyond the limit
    bool beyond_limit = false;
};

/// The answer of `moving.minimum_displacement_with_query_policy` with the approximation errors when it is at most
/// `limit`; when it is larger, only that it is, which the walk may learn long before it has the whole answer.
[[nodiscard]] LimitedDisplacement minimum_displacement_up_to(const EngravingShape& moving,
                                                             const EngravingShape& obstacle, MoveDirection direction,
                                                             double clearance, double limit);

/// `moving.minimum_displacement_with_query_policy` under `policy` when it is at most `limit`; when it is larger, only
/// that it is.
[[nodiscard]] LimitedDisplacement minimum_displacement_with_policy_up_to(const EngravingShape& moving,
                                                                         const EngravingShape& obstacle,
                                                                         MoveDirection direction,
                                                                         DisplacementQueryPolicy policy,
                                                                         double clearance, double limit);

/// Whether `moving.minimum_displacement_with_query_policy` with the approximation errors finds any move at all: the
/// walk stops at the first region pair that asks for one instead of measuring the largest move.
[[nodiscard]] bool needs_displacement(const EngravingShape& moving, const EngravingShape& obstacle,
                                      MoveDirection direction, double clearance);

/// The displacement that clears box `a` from box `b` by `clearance` along the direction; 1e-9 or less means clear.
[[nodiscard]] double directional_bounds_distance_up(const Bounds& a, const Bounds& b, MoveDirection direction,
                                                    bool rounded, double clearance);

/// Keeps the largest displacement; displacements within 1e-9 of each other are decided by the smaller contact point.
class DisplacementMerge {
  public:
    /// Inline, as the walks offer a candidate at nearly every level they visit: most are settled by their distance.
    void offer(const ShapeDisplacement& candidate) {
        if (!best_ || candidate.distance > best_->distance + kTolerance) {
            best_ = candidate;
            return;
        }
        if (!(std::fabs(candidate.distance - best_->distance) > kTolerance)) {
            offer_tied(candidate);
        }
    }
    [[nodiscard]] const std::optional<ShapeDisplacement>& best() const { return best_; }

  private:
    /// A candidate within the tolerance of the best: the one whose contact comes first is kept.
    void offer_tied(const ShapeDisplacement& candidate);

    std::optional<ShapeDisplacement> best_;
};

[[nodiscard]] std::optional<ShapeDisplacement> horizontal_region_displacement(
    const PreparedCollisionRegion& moving, const PreparedCollisionRegion& obstacle, MoveDirection direction,
    double effective_clearance, double error_moving, double error_obstacle);
[[nodiscard]] std::optional<ShapeDisplacement> vertical_region_displacement(const PreparedCollisionRegion& moving,
                                                                            const PreparedCollisionRegion& obstacle,
                                                                            MoveDirection direction,
                                                                            double effective_clearance,
                                                                            double error_moving, double error_obstacle);
/// Both vertical directions of one pair in one visit; a direction without clearance is not computed.
[[nodiscard]] std::pair<std::optional<ShapeDisplacement>, std::optional<ShapeDisplacement>>
vertical_region_displacements(const PreparedCollisionRegion& moving, const PreparedCollisionRegion& obstacle,
                              std::optional<double> upward_clearance, std::optional<double> downward_clearance,
                              double error_moving, double error_obstacle);

}  // namespace stavel_layout::shape
