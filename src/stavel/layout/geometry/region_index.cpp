/*
 * Narrows a list of regions to those whose boxes meet a filter, without testing every box. The
 * constructor sorts the region positions along each axis by box minimum and by box maximum, and
 * keeps the sorted coordinates beside them. `select` binary-searches those coordinates for runs
 * that hold every match, walks the shortest and tests each box in it against the whole filter. The
 * index stores positions rather than boxes, so a query reads the boxes from the list passed to it.
 */
#include "stavel/layout/geometry/region_index.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

namespace stavel_layout::shape {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double min_of(const Bounds& b, Axis axis) {
    return axis == Axis::X ? b.min_x : b.min_y;
}
double max_of(const Bounds& b, Axis axis) {
    return axis == Axis::X ? b.max_x : b.max_y;
}

// Both comparisons include equality, so a box that just touches a bound meets it.
bool meets(const Bounds& b, const RegionBoxFilter& f) {
    return b.min_x <= f.x.min_at_most && b.max_x >= f.x.max_at_least && b.min_y <= f.y.min_at_most &&
           b.max_y >= f.y.max_at_least;
}

// A comparison with NaN is false, so a NaN bound left in place would make `meets` reject every
// box; an infinite one lets every box with numeric coordinates through.
RegionBoxFilter::Side numbers_only(RegionBoxFilter::Side side) {
    if (std::isnan(side.min_at_most)) {
        side.min_at_most = kInfinity;
    }
    if (std::isnan(side.max_at_least)) {
        side.max_at_least = -kInfinity;
    }
    return side;
}

}  // namespace

RegionBoxIndex::RegionBoxIndex(const PreparedRegionList& regions) {
    const auto count = static_cast<std::uint32_t>(regions.size());
    for (const Axis axis : {Axis::Y, Axis::X}) {
        AxisOrder& order = axes_[static_cast<std::size_t>(axis)];
        order.by_min.resize(count);
        std::iota(order.by_min.begin(), order.by_min.end(), 0u);
        order.by_max = order.by_min;
        const auto lo = [&](std::uint32_t i) { return min_of(regions[i].bounds(), axis); };
        const auto hi = [&](std::uint32_t i) { return max_of(regions[i].bounds(), axis); };
        std::ranges::stable_sort(order.by_min, {}, lo);
        std::ranges::stable_sort(order.by_max, {}, hi);
        order.mins.reserve(count);
        order.maxs.reserve(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            order.mins.push_back(lo(order.by_min[k]));
            order.maxs.push_back(hi(order.by_max[k]));
            // Here `k` is a position in `regions`, not a rank in the sorted orders; the loop still
            // covers each region once.
            order.longest = std::max(order.longest, hi(k) - lo(k));
        }
    }
}

void RegionBoxIndex::select(const PreparedRegionList& regions, const RegionBoxFilter& raw,
                            std::vector<std::uint32_t>& out) const {
    const RegionBoxFilter filter{numbers_only(raw.x), numbers_only(raw.y)};
    out.clear();
    // Of the runs that hold every wanted region, walk the shortest and test the rest of the filter on each.
    std::span<const std::uint32_t> best = axes_[0].by_min;
    const auto consider = [&](std::span<const std::uint32_t> run) {
        if (run.size() < best.size()) {
            best = run;
        }
    };
    for (const Axis axis : {Axis::Y, Axis::X}) {
        const AxisOrder& order = axes_[static_cast<std::size_t>(axis)];
        const RegionBoxFilter::Side& side = axis == Axis::X ? filter.x : filter.y;
        // Equal values stay in both runs: with minima 0, 2, 2, 5 and a bound of 2, `below` is 3;
        // with maxima 1, 3, 3, 6 and a bound of 3, `above` is 1, which leaves the last three.
        const auto below = static_cast<std::size_t>(
            std::upper_bound(order.mins.begin(), order.mins.end(), side.min_at_most) - order.mins.begin());
        const auto above = static_cast<std::size_t>(
            std::lower_bound(order.maxs.begin(), order.maxs.end(), side.max_at_least) - order.maxs.begin());
        consider(std::span(order.by_min).first(below));
        consider(std::span(order.by_max).subspan(above));
        if (std::isfinite(side.max_at_least)) {
            // A box that reaches the lower bound starts no further below it than the widest box is wide; the
            // margin covers the rounding of the widths.
            const double reach = side.max_at_least - order.longest;
            const double lowest = reach - 1e-9 * (1.0 + std::fabs(side.max_at_least) + order.longest);
            const auto first = static_cast<std::size_t>(std::lower_bound(order.mins.begin(), order.mins.end(), lowest) -
                                                        order.mins.begin());
            // With `max_at_least` 10 and `longest` 3, the run starts at minima just under 7. If
            // `min_at_most` is 4, `first` can pass `below`; the clamp then gives an empty run
            // instead of an unsigned wrap-around.
            consider(std::span(order.by_min).subspan(std::min(first, below), below - std::min(first, below)));
        }
    }
    for (const std::uint32_t position : best) {
        // A run bounds one axis only, and not always on both sides, so the full filter is still
        // needed.
        if (meets(regions[position].bounds(), filter)) {
            out.push_back(position);
        }
    }
    // The run is in coordinate order; sorting restores list order, which `ObstacleRegionWalk`
    // visits in.
    std::ranges::sort(out);
}

// Counts the capacity of the vectors, not their size; the `AxisOrder` objects themselves are
// already inside `sizeof(RegionBoxIndex)`.
std::size_t RegionBoxIndex::retained_bytes() const {
    std::size_t bytes = sizeof(RegionBoxIndex);
    for (const AxisOrder& order : axes_) {
        bytes += order.by_min.capacity() * sizeof(std::uint32_t) + order.by_max.capacity() * sizeof(std::uint32_t) +
                 order.mins.capacity() * sizeof(double) + order.maxs.capacity() * sizeof(double);
    }
    return bytes;
}

}  // namespace stavel_layout::shape
