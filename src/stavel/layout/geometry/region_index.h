// The regions of a shape with many of them, sorted by where their boxes lie along each axis. A query between two
// such shapes, such as two long texts, then looks at the few region pairs whose boxes can matter instead of at every
// pair, which would grow with the square of the text.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "stavel/layout/geometry/prepared_collision.h"

namespace stavel_layout::shape {

/// Shapes with fewer regions than this are walked whole: their pairs are cheaper to test than to look up.
inline constexpr std::size_t kIndexedRegionCount = 64;

/// Conditions on a region's box: along each axis its minimum at most one bound and its maximum at least another.
/// An unbounded side is infinite.
struct RegionBoxFilter {
    struct Side {
        double min_at_most = std::numeric_limits<double>::infinity();
        double max_at_least = -std::numeric_limits<double>::infinity();
    };
    Side x;
    Side y;
};

class RegionBoxIndex {
  public:
    explicit RegionBoxIndex(const PreparedRegionList& regions);

    /// Replaces `out` with the positions, in ascending order, of every region of `regions` (the list the index was
    /// built from) whose box meets the filter. A bound that is not a number counts as no bound, so the answer never
    /// misses a region.
    void select(const PreparedRegionList& regions, const RegionBoxFilter& filter,
                std::vector<std::uint32_t>& out) const;

    [[nodiscard]] std::size_t retained_bytes() const;

  private:
    struct AxisOrder {
        std::vector<std::uint32_t> by_min;  // positions sorted by the box minimum
        std::vector<double> mins;           // those minima, ascending
        std::vector<std::uint32_t> by_max;  // positions sorted by the box maximum
        std::vector<double> maxs;           // those maxima, ascending
        double longest = 0.0;               // the widest box along the axis
    };
    std::array<AxisOrder, 2> axes_;  // indexed by `Axis`
};

/// Hands a query the regions of its obstacle that one region of the moving shape is tested against, always in the
/// obstacle's own order: every region of a small obstacle; of an indexed one only those whose boxes meet the filter
/// the query makes. A query's filter must hold every region that any of its gates could let through for that moving
/// region, so that both walks reach the same answer.
class ObstacleRegionWalk {
  public:
    explicit ObstacleRegionWalk(const PreparedCollisionShape& obstacle) : obstacle_(obstacle) {}

    /// Whether a filter is used at all; a query may skip making one when it is not.
    [[nodiscard]] bool indexed() const { return obstacle_.index != nullptr; }

    /// Every region, in order.
    template <class Visit>
    void all(Visit&& visit) const {
        for (const PreparedCollisionRegion& region : obstacle_.regions) {
            visit(region);
        }
    }

    /// The regions that may meet `make_filter()`, in order; the filter is made only for an indexed obstacle.
    template <class MakeFilter, class Visit>
    void candidates(MakeFilter&& make_filter, Visit&& visit) {
        if (!indexed()) {
            all(visit);
            return;
        }
        obstacle_.index->select(obstacle_.regions, make_filter(), positions_);
        for (const std::uint32_t position : positions_) {
            visit(obstacle_.regions[position]);
        }
    }

  private:
    const PreparedCollisionShape& obstacle_;
    std::vector<std::uint32_t> positions_;
};

}  // namespace stavel_layout::shape
