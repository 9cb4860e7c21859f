#include "stavel/layout/geometry/clearance_levels.h"
#include "base/checked.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <span>

#include "base/invariant.h"
#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/scanline.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::shape {
namespace {

constexpr double kEpsilon = kTolerance;
// The relative widening of an extent bound read from an envelope.
constexpr double kExtentBoundSlack = 1e-9;
// The relative widening of the reach of the knots' windows along the axis, far beyond the roundings of the knots'
// positions and windows, and beyond the 1e-9 by which an edge too short to sweep may stray past a window.
constexpr double kWindowReachSlack = 2e-9;

// `total_less` handed to the algorithms as an object rather than a function pointer, so that they inline it.
constexpr auto kTotalLess = [](double a, double b) { return total_less(a, b); };

/// Drops every value within 1e-9 of the last value kept; the values must be sorted.
void thin(std::vector<double>& values) {
    std::size_t kept = 0;
    for (const double v : values) {
        if (kept == 0 || !(std::fabs(v - values[kept - 1]) <= kEpsilon)) {
            values[kept++] = v;
        }
    }
    values.resize(kept);
}

/// Values that are already in order, as the levels of a band mostly are, are not sorted again: values equal in the
/// total order have the same bits, so no order of them differs from another.
void sort_and_thin(std::vector<double>& values) {
    if (!std::ranges::is_sorted(values, kTotalLess)) {
        std::ranges::sort(values, kTotalLess);
    }
    thin(values);
}

std::optional<Interval> unite(std::optional<Interval> a, std::optional<Interval> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return Interval{std::min(a->lo, b->lo), std::max(a->hi, b->hi)};
}

}  // namespace

namespace {

/// Calls `sample(level)` for both levels of each gap between consecutive vertex levels of the band [lo, hi], in
/// order: the band's ends and each region's vertex coordinates strictly inside it (`inside_a`, `inside_b`, each
/// ascending), merged, a value within 1e-9 of the last one kept dropped.
template <class Sample>
void for_each_gap_level(std::span<const double> inside_a, std::span<const double> inside_b, double lo, double hi,
                        Sample&& sample) {
    double kept = lo;
    const auto vertex = [&](double v) {
        if (std::fabs(v - kept) <= kEpsilon) {
            return;
        }
        const double inset = std::min(v - kept, kClearanceLevelInset);
        sample(kept + inset);
        sample(v - inset);
        kept = v;
    };
    // Each sweep keeps its vertex coordinates sorted already, so the two lists are merged rather than sorted, the
    // first list's vertex first where two are equal, and the band's upper end last; in one loop, so that the walk's
    // many short lists reach `vertex` from one place, which is inlined.
    std::size_t i = 0;
    std::size_t j = 0;
    const std::size_t vertices = inside_a.size() + inside_b.size();
    for (std::size_t k = 0; k <= vertices; ++k) {
        double v = hi;
        if (i < inside_a.size() && (j == inside_b.size() || !total_less(inside_b[j], inside_a[i]))) {
            v = inside_a[i++];
        } else if (j < inside_b.size()) {
            v = inside_b[j++];
        }
        vertex(v);
    }
}

/// `clearance_sweep_levels` of two regions with these vertex levels into `levels`, whose contents are dropped.
void fill_clearance_sweep_levels(std::span<const double> levels_a, std::span<const double> levels_b, double lo,
                                 double hi, std::vector<double>& levels) {
    auto inside = [&](std::span<const double> levels) {
        const auto first = std::ranges::upper_bound(levels, lo, kTotalLess);
        const auto last = std::ranges::lower_bound(levels, hi, kTotalLess);
        return std::span<const double>(first, std::max(first, last));
    };
    const auto from_a = inside(levels_a);
    const auto from_b = inside(levels_b);
    levels.clear();
    levels.reserve(2 * (from_a.size() + from_b.size() + 1));
    // The levels come in order but where a gap is narrower than both insets, so they are thinned as they come until
    // one comes out of order; then they are listed again, sorted and thinned.
    bool in_order = true;
    double last = lo;
    for_each_gap_level(from_a, from_b, lo, hi, [&](double level) {
        in_order = in_order && !total_less(level, last);
        last = level;
        if (!in_order || levels.empty() || !(std::fabs(level - levels.back()) <= kEpsilon)) {
            levels.push_back(level);
        }
    });
    if (!in_order) {
        levels.clear();
        for_each_gap_level(from_a, from_b, lo, hi, [&](double level) { levels.push_back(level); });
        sort_and_thin(levels);
    }
}

/// The level list of one exact pair walk, kept per thread as the walk's own lists are.
struct LevelLists {
    std::vector<double> levels;
    bool in_use = false;
};

LevelLists& shared_level_lists() {
    thread_local LevelLists shared;
    return shared;
}

}  // namespace

ExactClearanceLevels::ExactClearanceLevels(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b,
                                           Axis axis, double lo, double hi)
    : ExactClearanceLevels(a.sweep(axis).levels(), b.sweep(axis).levels(), lo, hi) {}

ExactClearanceLevels::ExactClearanceLevels(std::span<const double> levels_a, std::span<const double> levels_b,
                                           double lo, double hi) {
    LevelLists& shared = shared_level_lists();
    if (!shared.in_use) {
        shared.in_use = true;
        levels_ = &shared.levels;
    } else {
        levels_ = &own_.emplace();
    }
    fill_clearance_sweep_levels(levels_a, levels_b, lo, hi, *levels_);
}

ExactClearanceLevels::~ExactClearanceLevels() {
    if (!own_) {
        shared_level_lists().in_use = false;
    }
}

std::vector<double> clearance_sweep_levels(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b,
                                           Axis axis, double lo, double hi) {
    std::vector<double> levels;
    fill_clearance_sweep_levels(a.sweep(axis).levels(), b.sweep(axis).levels(), lo, hi, levels);
    return levels;
}

MergedClearanceLevels::MergedClearanceLevels(std::span<const double> a, std::span<const double> b, double lo, double hi)
    : a_(a), b_(b), lo_(lo), hi_(hi) {
    a_pos_ = static_cast<std::size_t>(std::ranges::lower_bound(a_, lo) - a_.begin());
    b_pos_ = static_cast<std::size_t>(std::ranges::lower_bound(b_, lo) - b_.begin());
}

std::optional<double> MergedClearanceLevels::next() {
    while (true) {
        std::optional<double> level;
        auto consider = [&](double candidate) {
            if (candidate <= hi_ && (!level || total_less(candidate, *level))) {
                level = candidate;
            }
        };
        if (a_pos_ < a_.size()) {
            consider(a_[a_pos_]);
        }
        if (b_pos_ < b_.size()) {
            consider(b_[b_pos_]);
        }
        if (band_pos_ < 2) {
            consider(band_pos_ == 0 ? lo_ : hi_);
        }
        if (!level) {
            return std::nullopt;
        }
        while (a_pos_ < a_.size() && same_bits(a_[a_pos_], *level)) {
            ++a_pos_;
        }
        while (b_pos_ < b_.size() && same_bits(b_[b_pos_], *level)) {
            ++b_pos_;
        }
        if (band_pos_ == 0 && same_bits(lo_, *level)) {
            band_pos_ = 1;
            if (same_bits(hi_, *level)) {
                band_pos_ = 2;
            }
        } else if (band_pos_ == 1 && same_bits(hi_, *level)) {
            band_pos_ = 2;
        }
        if (last_ && same_bits(*last_, *level)) {
            continue;
        }
        last_ = level;
        return level;
    }
}

namespace {

/// The walk lists that cursors of this thread gave back, for the next cursors to take.
template <class Lists>
std::vector<std::unique_ptr<Lists>>& spare_walk_lists() {
    thread_local std::vector<std::unique_ptr<Lists>> spare;
    return spare;
}

}  // namespace

ClearanceExtremaCursor::LentWalkLists::LentWalkLists() {
    auto& spare = spare_walk_lists<WalkLists>();
    if (spare.empty()) {
        lists_ = std::make_unique<WalkLists>();
        return;
    }
    lists_ = std::move(spare.back());
    spare.pop_back();
}

ClearanceExtremaCursor::LentWalkLists& ClearanceExtremaCursor::LentWalkLists::operator=(
    LentWalkLists&& other) noexcept {
    if (this != &other) {
        give_back();
        lists_ = std::move(other.lists_);
    }
    return *this;
}

ClearanceExtremaCursor::LentWalkLists::~LentWalkLists() {
    give_back();
}

void ClearanceExtremaCursor::LentWalkLists::give_back() noexcept {
    if (!lists_) {
        return;
    }
    lists_->active.clear();
    lists_->crossings.clear();
    try {
        spare_walk_lists<WalkLists>().push_back(std::move(lists_));
    } catch (const std::bad_alloc&) {
        // Without room to keep them, the lists are simply freed; a list that could not grow moved nothing.
        lists_.reset();
    }
}

ClearanceExtremaCursor ClearanceExtremaCursor::over_sweep(const PreparedCollisionRegion& region, Axis axis) {
    return ClearanceExtremaCursor(SweepState{&region, &region.sweep(axis), {}, {}});
}

ClearanceExtremaCursor ClearanceExtremaCursor::over_neighborhood(const PreparedCollisionRegion& region, Axis axis) {
    return ClearanceExtremaCursor(NeighborhoodState{&region.neighborhood(axis)});
}

std::optional<Interval> ClearanceExtremaCursor::extrema(double level) {
    if (auto* sweep = std::get_if<SweepState>(&state_)) {
        return sweep_extrema(*sweep, level);
    }
    return neighborhood_extrema(std::get<NeighborhoodState>(state_), level);
}

std::optional<Interval> ClearanceExtremaCursor::sweep_extrema(SweepState& state, double level) {
    const PreparedSweep& sweep = *state.sweep;
    WalkLists& lists = *state.lists;
    advance_active_edges(sweep, level, state.position, lists.active);
    auto& crossings = lists.crossings;

    // A single contour is usually decided by its outermost crossings, read from the edges without listing them;
    // otherwise the sorted walk takes the first entry and the last exit.
    std::optional<Interval> crossing_extent;
    if (state.region->single_contour()) {
        crossing_extent = outermost_active_extent(sweep, lists.active, level).as_optional();
    }
    if (!crossing_extent) {
        crossings_at(sweep, lists.active, level, crossings);
    }
    if (!crossing_extent && !crossings.empty()) {
        sort_crossings(crossings);
        std::optional<double> entry;
        std::optional<double> exit;
        walk_winding_groups(crossings, [&](double group, std::int32_t before, std::int32_t after) {
            if (before == 0 && after != 0 && !entry) {
                entry = group;
            } else if (before != 0 && after == 0) {
                exit = group;
            }
        });
        if (entry && exit) {
            crossing_extent = Interval{*entry, *exit};
        }
    }
    // The vertices exactly at the level, found from those of the level before, as the levels only rise.
    const auto levels = sweep.levels();
    while (state.vertex < levels.size() && total_less(levels[state.vertex], level)) {
        ++state.vertex;
    }
    std::optional<Interval> vertices;
    if (state.vertex < levels.size() && same_bits(levels[state.vertex], level)) {
        vertices = Interval{sweep.level_cross_low()[state.vertex], sweep.level_cross_high()[state.vertex]};
    }
    return unite(crossing_extent, vertices);
}

std::optional<Interval> ClearanceExtremaCursor::neighborhood_extrema(NeighborhoodState& state, double level) {
    const NeighborhoodEnvelope& envelope = *state.envelope;
    const auto positions = envelope.positions();
    if (positions.empty() || level < positions.front() || level > positions.back()) {
        return std::nullopt;
    }
    // Between two neighbouring knots the envelope is their interpolation; `state.span` is the first of them.
    const std::size_t spans = positions.size() - 1;
    // The first knot above the level, found from the one above the level before, as the levels only rise.
    while (state.after < positions.size() && !total_less(level, positions[state.after])) {
        ++state.after;
    }
    if (state.after != 0) {
        const std::size_t index = state.after - 1;
        if (same_bits(positions[index], level)) {
            state.span = spans == 0 ? 0 : std::min(index, spans - 1);
            const NeighborhoodKnot knot = envelope.knot(index);
            return Interval{knot.low, knot.high};
        }
    }
    while (state.span + 1 < spans && level > positions[state.span + 1]) {
        ++state.span;
    }
    if (state.span >= spans) {
        return std::nullopt;
    }
    const NeighborhoodKnot start = envelope.knot(state.span);
    const NeighborhoodKnot end = envelope.knot(state.span + 1);
    if (!(level >= start.position && level <= end.position)) {
        return std::nullopt;
    }
    return Interval{directed_linear_interpolation_low(start.low, end.low, start.position, end.position, level),
                    directed_linear_interpolation_high(start.high, end.high, start.position, end.position, level)};
}

std::optional<Interval> clearance_extent_bound(const PreparedCollisionRegion& region, Axis axis, double lo, double hi,
                                               double error) {
    if (error == 0.0) {
        return region.cross_range(axis, lo, hi);
    }
    const NeighborhoodEnvelope& envelope = region.neighborhood(axis);
    const auto positions = envelope.positions();
    if (positions.empty() || hi < positions.front() || lo > positions.back()) {
        return std::nullopt;
    }
    // A level reads a knot or interpolates between the two around it, so the knots from the last one at or before lo
    // to the first one at or after hi hold every value the band can give.
    const auto after_lo = std::ranges::upper_bound(positions, lo, kTotalLess);
    const auto from = static_cast<std::size_t>(after_lo == positions.begin() ? 0 : after_lo - positions.begin() - 1);
    const auto at_hi =
        static_cast<std::size_t>(std::ranges::lower_bound(positions, hi, kTotalLess) - positions.begin());
    const std::size_t to = at_hi == positions.size() ? positions.size() : at_hi + 1;
    const NeighborhoodKnot first = envelope.knot(from);
    double low = first.low;
    double high = first.high;
    for (std::size_t k = from; k < to; ++k) {
        const NeighborhoodKnot knot = envelope.knot(k);
        if (!std::isfinite(knot.low) || !std::isfinite(knot.high)) {
            return Interval{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
        }
        low = std::min(low, knot.low);
        high = std::max(high, knot.high);
    }
    // Interpolation rounds outward by a few units in the last place; this slack is far beyond that.
    const double slack = kExtentBoundSlack * (1.0 + std::max(std::fabs(low), std::fabs(high)));
    return Interval{low - slack, high + slack};
}

std::optional<Interval> clearance_extent_outer_bound(const PreparedCollisionRegion& region, Axis axis, double lo,
                                                     double hi) {
    // The outline of one contour covers its whole range along the axis, so every knot window that meets the range
    // reaches an edge of it; of several contours, a window between two of them would read the box.
    if (!region.single_contour() || !region.has_neighborhood()) {
        return std::nullopt;
    }
    const double e = region.approximation_error();
    const PreparedSweep& sweep = region.sweep(axis);
    const auto levels = sweep.levels();
    if (levels.empty()) {
        return std::nullopt;
    }
    // The envelope places knots on either side of w - e and of w + e for every vertex level w. So the last knot at or
    // before lo lies no lower than just below w - e for the last vertex level w at or before lo + e, and the first
    // knot at or after hi no higher than just above w + e for the first vertex level w at or after hi - e; each
    // knot's window reaches e beyond it. The sweep bounds the outline over those windows.
    const auto after_lo = std::ranges::upper_bound(levels, sum_down(lo, e), kTotalLess);
    const double first_level = after_lo == levels.begin() ? levels.front() : *std::prev(after_lo);
    const auto at_hi = std::ranges::lower_bound(levels, difference_up(hi, e), kTotalLess);
    const double last_level = at_hi == levels.end() ? levels.back() : *at_hi;
    const auto reach = [e](double level) { return 2.0 * e + kWindowReachSlack * (1.0 + std::fabs(level) + e); };
    auto range = region.cross_range(axis, first_level - reach(first_level), last_level + reach(last_level));
    if (!range) {
        return std::nullopt;
    }
    // The outermost knots, at the region's ends widened by the error, can lose the outline to rounding, and then read
    // the region's box across the axis; they are read only by bands that start or end there.
    const Bounds& box = region.bounds();
    const bool x = axis == Axis::X;
    const double start = x ? box.min_x : box.min_y;
    const double end = x ? box.max_x : box.max_y;
    const double front = difference_down(start, e);
    const double back = sum_up(e, end);
    const bool front_read_lost = lo <= next_up(start - e) && sum_up(front, e) < start;
    const bool back_read_lost = hi >= next_down(end + e) && difference_down(back, e) > end;
    if (front_read_lost || back_read_lost) {
        range =
            Interval{std::min(range->lo, x ? box.min_y : box.min_x), std::max(range->hi, x ? box.max_y : box.max_x)};
    }
    // Widened as `clearance_extent_bound` widens the knots' extents, which lie inside this range.
    const double slack = kExtentBoundSlack * (1.0 + std::max(std::fabs(range->lo), std::fabs(range->hi)));
    return Interval{range->lo - slack, range->hi + slack};
}

void visit_clearance_extrema_pairs(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, Axis axis,
                                   double lo, double hi, double error_a, double error_b, ClearanceVisitor& visitor) {
    if (error_a == 0.0 && error_b == 0.0) {
        walk_exact_clearance_pairs(a, b, axis, lo, hi, visitor);
        return;
    }
    auto source = [axis](const PreparedCollisionRegion& region, double error) {
        if (error != 0.0) {
            base::invariant(region.has_neighborhood(), "nonzero approximation error has neighborhood storage");
            return std::pair{region.neighborhood(axis).breakpoints(),
                             ClearanceExtremaCursor::over_neighborhood(region, axis)};
        }
        return std::pair{region.sweep(axis).levels(), ClearanceExtremaCursor::over_sweep(region, axis)};
    };
    auto [levels_a, cursor_a] = source(a, error_a);
    auto [levels_b, cursor_b] = source(b, error_b);
    MergedClearanceLevels merge(levels_a, levels_b, lo, hi);
    while (const auto level = merge.next()) {
        const auto extent_a = cursor_a.extrema(*level);
        if (!extent_a || !visitor.may_change(*extent_a, *level)) {
            continue;
        }
        const auto extent_b = cursor_b.extrema(*level);
        if (!extent_b) {
            continue;
        }
        visitor.visit(*extent_a, *level, *extent_b);
    }
}

}  // namespace stavel_layout::shape
