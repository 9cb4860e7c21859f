// Scan-line questions on one prepared region, shared by the overlap, band, clearance and displacement queries.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/prepared_collision.h"
#include "stavel/layout/geometry/rounding.h"

namespace stavel_layout::shape {

/// Where an active edge meets a level line, and which way it runs there.
struct Crossing {
    double value = 0.0;
    std::int32_t winding = 0;
};

/// Where a walk over a sweep's edges stands between two levels.
struct EdgeWalkPosition {
    std::size_t next = 0;      ///< the position in `order` of the first edge not yet seen
    double soonest_end = 0.0;  ///< the least `hi` of the active edges, so that a level below it drops none
    bool started = false;      ///< a walk not yet started begins with `start_walk`
};

/// `advance_active_edges` where an edge joins or leaves, or the walk starts.
inline void change_active_edges(const PreparedSweep& sweep, double level, EdgeWalkPosition& at,
                                std::vector<std::uint32_t>& active) {
    const auto edges = sweep.edges();
    const auto sooner = [](double hi, double held) { return hi < held ? hi : held; };
    if (!at.started) {
        at.started = true;
        at.next = sweep.start_walk(level, active);
        at.soonest_end = std::numeric_limits<double>::infinity();
        for (const std::uint32_t index : active) {
            at.soonest_end = sooner(edges[index].hi, at.soonest_end);
        }
        return;
    }
    const auto order = sweep.order();
    while (at.next < order.size()) {
        const std::uint32_t index = order[at.next];
        const SweepEdge& edge = edges[index];
        if (edge.lo > level) {
            break;
        }
        ++at.next;
        if (level < edge.hi) {
            active.push_back(index);
            at.soonest_end = sooner(edge.hi, at.soonest_end);
        }
    }
    if (level < at.soonest_end) {
        return;
    }
    at.soonest_end = std::numeric_limits<double>::infinity();
    std::erase_if(active, [&](std::uint32_t index) {
        const double hi = edges[index].hi;
        if (hi <= level) {
            return true;
        }
        at.soonest_end = sooner(hi, at.soonest_end);
        return false;
    });
}

/// Moves a walk over the sweep's edges on to `level`; levels never decrease along a walk. Edges that start at or
/// below the level join `active` and those that end at or below it leave, the others keeping their order.
inline void advance_active_edges(const PreparedSweep& sweep, double level, EdgeWalkPosition& at,
                                 std::vector<std::uint32_t>& active) {
    // Most levels of a walk lie between the same two vertices as the level before: no edge joins or leaves there.
    if (at.started && level < at.soonest_end) {
        const auto order = sweep.order();
        if (at.next == order.size() || sweep.edges()[order[at.next]].lo > level) {
            return;
        }
    }
    change_active_edges(sweep, level, at, active);
}

/// The crossings of the edges in `active` at `level`, in that order, into `out` (whose contents are dropped).
inline void crossings_at(const PreparedSweep& sweep, std::span<const std::uint32_t> active, double level,
                         std::vector<Crossing>& out) {
    // Written in place: the list keeps its room from level to level, so that only a longer list than any before
    // asks for more.
    out.resize(active.size());
    const auto edges = sweep.edges();
    Crossing* crossing = out.data();
    for (const std::uint32_t index : active) {
        const SweepEdge& edge = edges[index];
        *crossing++ = {edge.cross_at_lo + (level - edge.lo) * edge.slope, edge.winding};
    }
}

/// The crossings at `level` of the region's edges that its sweep along the axis holds active there (lo <= level <
/// hi), into `out` (whose contents are dropped), each worked out as the sweep works it out but in contour order: a
/// question of a single level reads the contours once rather than build a sweep, which sorts every vertex. Once
/// sorted they are those `crossings_at` gives.
void contour_crossings_at(const PreparedCollisionRegion& region, Axis axis, double level, std::vector<Crossing>& out);

/// Sorts crossings by value in the total order, equal values by winding.
void sort_crossings(std::vector<Crossing>& crossings);

/// Walks sorted crossings group by group, crossings within 1e-9 of a group's first value acting together, and calls
/// `visit(value, winding before, winding after)` for each group: where the nonzero winding rule enters and leaves ink.
template <class Visit>
void walk_winding_groups(std::span<const Crossing> crossings, Visit&& visit) {
    std::int32_t winding = 0;
    std::size_t i = 0;
    while (i < crossings.size()) {
        // A group holds at least its first crossing, so that a crossing that is not a number still ends the walk.
        const double group = crossings[i].value;
        std::int32_t sum = crossings[i].winding;
        ++i;
        while (i < crossings.size() && std::fabs(crossings[i].value - group) <= kTolerance) {
            sum += crossings[i].winding;
            ++i;
        }
        const std::int32_t next = winding + sum;
        visit(group, winding, next);
        winding = next;
    }
}

/// An extent across the axis at one level, or none, as two doubles: none lies above itself (lo +inf, hi -inf), so that
/// uniting it with a range gives the range. A walk reads one at every level, and returned in two registers it is not
/// copied through memory as an optional interval is, whose engaged flag, written as a byte and read back as a word,
/// stalls the copy.
struct LevelExtent {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();

    [[nodiscard]] static LevelExtent of(const std::optional<Interval>& extent) {
        return extent ? LevelExtent{extent->lo, extent->hi} : LevelExtent{};
    }
    /// Whether there is an extent: every extent a walk finds has lo <= hi.
    [[nodiscard]] bool found() const { return lo <= hi; }
    [[nodiscard]] Interval interval() const { return {lo, hi}; }
    [[nodiscard]] std::optional<Interval> as_optional() const {
        return found() ? std::optional(interval()) : std::nullopt;
    }
};

/// The extent of one contour's ink at a level straight from its outermost crossings, `crossing(k)` giving the k-th of
/// `count`: decided when both carry a net winding and lie more than 1e-9 apart, none otherwise (then only the sorted
/// walk can tell). Always inlined, as the walks ask it at every level: called, it reads the walk's edges, their
/// positions and the level through the accessor's references in memory rather than from registers.
template <class CrossingAt>
[[nodiscard, gnu::always_inline]] inline LevelExtent outermost_extent(std::size_t count, CrossingAt&& crossing) {
    if (count == 0) {
        return {};
    }
    const Crossing first = crossing(0);
    double low = first.value;
    double high = low;
    std::int32_t low_sum = first.winding;
    std::int32_t high_sum = low_sum;
    for (std::size_t k = 1; k < count; ++k) {
        const Crossing at = crossing(k);
        const double c = at.value;
        const std::int32_t w = at.winding;
        if (c < low - kTolerance) {
            low = c;
            low_sum = w;
        } else if (std::fabs(c - low) <= kTolerance) {
            low_sum += w;
        }
        if (c > high + kTolerance) {
            high = c;
            high_sum = w;
        } else if (std::fabs(c - high) <= kTolerance) {
            high_sum += w;
        }
    }
    if (high - low > kTolerance && low_sum != 0 && high_sum != 0) {
        return {low, high};
    }
    return {};
}

[[nodiscard]] inline LevelExtent outermost_crossings_extent(std::span<const Crossing> crossings) {
    return outermost_extent(crossings.size(), [&](std::size_t k) { return crossings[k]; });
}

/// `outermost_crossings_extent` of the crossings that `crossings_at` would list, worked out edge by edge without
/// listing them.
[[nodiscard, gnu::always_inline]] inline LevelExtent outermost_active_extent(const PreparedSweep& sweep,
                                                                             std::span<const std::uint32_t> active,
                                                                             double level) {
    const auto edges = sweep.edges();
    return outermost_extent(active.size(), [&](std::size_t k) {
        const SweepEdge& edge = edges[active[k]];
        return Crossing{edge.cross_at_lo + (level - edge.lo) * edge.slope, edge.winding};
    });
}

/// The filled intervals across the axis at each level (ascending levels), by the nonzero winding rule; intervals of
/// 1e-9 or less are dropped.
[[nodiscard]] std::vector<IntervalList> filled_intervals_for_levels(const PreparedCollisionRegion& region,
                                                                    std::span<const double> levels, Axis axis);
/// The least start and greatest end of the filled intervals at each level, absent where nothing is filled.
[[nodiscard]] std::vector<std::optional<Interval>> filled_extrema_for_levels(const PreparedCollisionRegion& region,
                                                                             std::span<const double> levels, Axis axis);
/// Whether two ranges overlap by more than 1e-9 once the second is widened by `error`.
[[nodiscard]] bool bounds_overlap_y_with_error(double a_min, double a_max, double b_min, double b_max, double error);
/// lo, hi, then the axis coordinate of every vertex of a and then of b strictly between them (unsorted), into
/// `levels`, whose earlier contents are dropped.
void fill_vertex_sweep_levels(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, Axis axis, double lo,
                              double hi, std::vector<double>& levels);
/// The midpoint of each pair of consecutive levels.
[[nodiscard]] std::vector<double> sample_overlap_levels(std::span<const double> levels);
/// A lower bound of the distance from p to the segment a–b; 0 whenever the bound cannot be certified.
[[nodiscard]] double point_segment_distance(Point p, Point a, Point b);

}  // namespace stavel_layout::shape
