// Overlap and band queries, and the scan-line operations on one region that they share with the clearance queries.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/checked.h"
#include "stavel/layout/geometry/edge_pairs.h"
#include "stavel/layout/geometry/extrema_pair_walk.h"
#include "stavel/layout/geometry/outline_edges.h"
#include "stavel/layout/geometry/region_index.h"
#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/scanline.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::shape {
namespace {

// Decides whether two shapes' ink overlaps and which x or y ranges a shape fills, by cutting
// regions at chosen levels and summing edge windings along each cut. The queries collect vertex
// heights, sort and thin them, sample at or between them, and turn each sample's crossings into
// filled intervals or just their outermost ends. Region pairs pass cheap box gates before an
// overlap scan. Shapes with an approximation error also get a test of boundary distance that leans
// towards reporting contact. Level walks run in ascending order, and working lists are borrowed
// per thread.
constexpr double kEpsilon = kTolerance;
// A sample this close inside each end of a band row catches ink that starts or stops exactly at a vertex height.
constexpr double kBandSampleInset = 4e-9;

/// The working lists of one overlap scan, kept per thread so that the many small scans of a layout do not each
/// allocate them; a scan started while another is in progress on the thread gets lists of its own.
struct PairWalkLists {
    std::vector<std::uint32_t> active_a;
    std::vector<std::uint32_t> active_b;
    std::vector<Crossing> crossings;
    std::vector<double> levels;
    std::vector<EdgeBox> edges_a;
    std::vector<EdgeBox> edges_b;
    // The filled intervals of each region at the sample being scanned; the outline query borrows
    // `in_a` as well.
    IntervalList in_a;
    IntervalList in_b;
    // Set while a borrower holds these lists, so that a nested borrower on the same thread does
    // not overwrite them.
    bool in_use = false;
};

// Lists are handed out with whatever the last scan left in them, so each user must clear or refill
// a list before reading it.
class BorrowedPairWalkLists {
  public:
    BorrowedPairWalkLists() {
        thread_local PairWalkLists shared;
        if (!shared.in_use) {
            shared.in_use = true;
            borrowed_ = &shared;
        } else {
            fallback_.emplace();
            borrowed_ = &*fallback_;
        }
    }
    // A borrower with a fallback never took the thread's lists, so it must leave the flag set for
    // the outer scan that still holds them.
    ~BorrowedPairWalkLists() {
        if (!fallback_) {
            borrowed_->in_use = false;
        }
    }
    // A copy would clear the flag a second time, possibly under another borrower, and its pointer
    // could refer to the fallback inside the original.
    BorrowedPairWalkLists(const BorrowedPairWalkLists&) = delete;
    BorrowedPairWalkLists& operator=(const BorrowedPairWalkLists&) = delete;
    PairWalkLists& operator*() const { return *borrowed_; }

  private:
    PairWalkLists* borrowed_ = nullptr;
    std::optional<PairWalkLists> fallback_;
};

/// The filled intervals of sorted crossings by the nonzero winding rule; crossings within 1e-9 of a group's first
/// value act together.
/// `winding_intervals` into `intervals`, whose earlier contents are dropped.
void fill_winding_intervals(const std::vector<Crossing>& crossings, IntervalList& intervals) {
    intervals.clear();
    double start = 0.0;
    walk_winding_groups(crossings, [&](double group, std::int32_t before, std::int32_t after) {
        if (before == 0 && after != 0) {
            // Intervals 1e-9 or less across are dropped, which `intervals_share_chord` relies on.
            start = group;
        } else if (before != 0 && after == 0 && group - start > kEpsilon) {
            intervals.emplace_back(start, group);
        }
    });
}

IntervalList winding_intervals(const std::vector<Crossing>& crossings) {
    IntervalList intervals;
    fill_winding_intervals(crossings, intervals);
    return intervals;
}

/// The least start and greatest end of the intervals `winding_intervals` would give, without building them.
std::optional<Interval> winding_extent(const std::vector<Crossing>& crossings) {
    std::optional<Interval> extent;
    double start = 0.0;
    walk_winding_groups(crossings, [&](double group, std::int32_t before, std::int32_t after) {
        if (before == 0 && after != 0) {
            start = group;
        } else if (before != 0 && after == 0 && group - start > kEpsilon) {
            // Groups come in ascending order, so the first interval fixes the low end and each
            // later one only moves the high end.
            extent = extent ? Interval{extent->lo, group} : Interval{start, group};
        }
    });
    return extent;
}

// Sorts ascending and drops each value within 1e-9 of the last one kept. The comparison is with
// the kept value, not the previous one, so a run of close values is not swallowed whole: 0,
// 0.6e-9, 1.2e-9 keeps 0 and 1.2e-9.
void sort_and_thin(std::vector<double>& values) {
    std::ranges::sort(values, [](double a, double b) { return total_less(a, b); });
    std::size_t kept = 0;
    for (const double v : values) {
        if (kept == 0 || !(std::fabs(v - values[kept - 1]) <= kEpsilon)) {
            // Writing in place while reading is possible because `kept` never runs ahead of the
            // value being read.
            values[kept++] = v;
        }
    }
    values.resize(kept);
}

// Unites intervals given in any order, also joining those separated by a gap of up to 1e-9.
IntervalList merge_intervals(IntervalList all) {
    std::ranges::sort(all, [](const auto& a, const auto& b) {
        const auto order = base::total_order(a.first, b.first);
        return order != 0 ? order < 0 : total_less(a.second, b.second);
    });
    IntervalList merged;
    for (const auto& interval : all) {
        if (merged.empty() || interval.first > merged.back().second + kEpsilon) {
            merged.push_back(interval);
        } else {
            // The maximum keeps the longer end when an interval lies inside the one before: (0, 2)
            // then (1, 1.5) stays (0, 2).
            merged.back().second = std::max(merged.back().second, interval.second);
        }
    }
    return merged;
}

// Both lists must be ascending and disjoint, with every interval longer than 1e-9, as
// `fill_winding_intervals` leaves them. Touching is not sharing: for (0, 1) and (1, 2) the second
// test asks whether 1 + 1e-9 < 1 and fails.
bool intervals_share_chord(const IntervalList& a, const IntervalList& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].first < b[j].second - kEpsilon && b[j].first + kEpsilon < a[i].second) {
            return true;
        }
        // Advance the interval that ends first; it cannot meet anything further along the other list.
        if (a[i].second < b[j].second) {
            ++i;
        } else {
            ++j;
        }
    }
    return false;
}

// An interval holding the exact x - y. Subtracting zero is exact, so that case stays a single
// point instead of being widened by rounding.
Interval coordinate_difference(double x, double y) {
    return y == 0.0 ? Interval{x, x} : Interval{difference_down(x, y), difference_up(x, y)};
}

// Encloses x² + y²; absent when a square cannot be enclosed, which the distance code turns into a
// distance of 0.
std::optional<Interval> squared_length(Interval x, Interval y) {
    const auto sx = square_interval(x);
    const auto sy = square_interval(y);
    if (!sx || !sy) {
        return std::nullopt;
    }
    return add_intervals(*sx, *sy);
}

std::optional<Interval> dot(Interval ax, Interval ay, Interval bx, Interval by) {
    const auto x = multiply_intervals(ax, bx);
    const auto y = multiply_intervals(ay, by);
    if (!x || !y) {
        return std::nullopt;
    }
    return add_intervals(*x, *y);
}

// Looks for a height at which both regions are filled over a common chord. Vertex heights and edge
// intersections split the shared y band into strips; within a strip edges neither start, end nor
// swap sides, up to the tolerance, so one sample at mid-height stands for the whole strip.
bool exact_scan_overlaps(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b) {
    const Bounds& ab = a.bounds();
    const Bounds& bb = b.bounds();
    const double lo = std::max(ab.min_y, bb.min_y);
    const double hi = std::min(ab.max_y, bb.max_y);
    // A shared band no taller than 1e-9 counts as touching, not overlapping.
    if (!(hi - lo > kEpsilon)) {
        return false;
    }
    // Declared before the two edge walks below, which keep references into these lists and so must
    // be destroyed first.
    const BorrowedPairWalkLists borrowed;
    PairWalkLists& lists = *borrowed;
    std::vector<double>& levels = lists.levels;
    fill_vertex_sweep_levels(a, b, Axis::Y, lo, hi, levels);
    fill_region_edge_boxes(a, lo - kEpsilon, hi + kEpsilon, lists.edges_a);
    fill_region_edge_boxes(b, lo - kEpsilon, hi + kEpsilon, lists.edges_b);
    any_edge_pair_near(lists.edges_a, lists.edges_b, kEpsilon, [&](const EdgeBox& e, const EdgeBox& f) {
        const double dx = e.to.x - e.from.x;
        const double dy = e.to.y - e.from.y;
        const double fx = f.to.x - f.from.x;
        const double fy = f.to.y - f.from.y;
        const double den = dx * fy - dy * fx;
        // Nearly parallel edges add no level, which also keeps the divisions below away from a
        // zero denominator.
        if (std::fabs(den) > kEpsilon) {
            const double qx = f.from.x - e.from.x;
            const double qy = f.from.y - e.from.y;
            // The positions of the intersection along e and f, both in [0, 1] when the segments
            // meet. For e from (0, 0) to (2, 2) and f from (0, 2) to (2, 0), `den` is -8 and t = u
            // = -4 / -8 = 0.5, so the added level is y = 1.
            const double t = (qx * fy - qy * fx) / den;
            const double u = (qx * dy - qy * dx) / den;
            if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0) {
                const double y = e.from.y + dy * t;
                // Strict, because the band's ends are in the list already.
                if (lo < y && y < hi) {
                    levels.push_back(y);
                }
            }
        }
        // Returning false keeps the search going through all near pairs; the levels pushed above
        // are the result, not the return value.
        return false;
    });
    // Vertex and intersection levels were appended in no order, while the edge walks need
    // ascending samples.
    sort_and_thin(levels);
    // Both regions are scanned together, sample by sample, so that the first shared chord ends the scan; a sample
    // is the midpoint of two consecutive levels.
    ActiveEdges edges_of_a(a.sweep(Axis::Y), lists.active_a);
    ActiveEdges edges_of_b(b.sweep(Axis::Y), lists.active_b);
    std::vector<Crossing>& crossings = lists.crossings;
    for (std::size_t k = 0; k + 1 < levels.size(); ++k) {
        const double sample = (levels[k] + levels[k + 1]) * 0.5;
        edges_of_a.advance_to(sample);
        edges_of_a.crossings(sample, crossings);
        sort_crossings(crossings);
        fill_winding_intervals(crossings, lists.in_a);
        edges_of_b.advance_to(sample);
        // With no ink from the first region there can be no shared chord, so the second region's
        // crossings are not worked out.
        if (lists.in_a.empty()) {
            continue;
        }
        edges_of_b.crossings(sample, crossings);
        sort_crossings(crossings);
        fill_winding_intervals(crossings, lists.in_b);
        if (intervals_share_chord(lists.in_a, lists.in_b)) {
            return true;
        }
    }
    return false;
}

// Whether the two boundaries may come within the allowance of each other. Rounding goes towards
// yes: the distances are lower bounds and the limit is one step above the allowance.
bool boundaries_within(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, double allowance) {
    const double tau = next_up(allowance);
    // Pairs whose boxes are farther apart than this cannot be within tau, even by a lower bound a few units off.
    const double margin = 2.0 * tau + 4.0 * kEpsilon;
    // The infinite band takes in the edges at every height, since boundaries can be close without
    // sharing any y range.
    const double inf = std::numeric_limits<double>::infinity();
    auto edges_a = region_edge_boxes(a, -inf, inf);
    auto edges_b = region_edge_boxes(b, -inf, inf);
    return any_edge_pair_near(edges_a, edges_b, margin, [&](const EdgeBox& e, const EdgeBox& f) {
        // Two segments that do not cross are closest at an endpoint of one of them, so the four
        // endpoint distances complete the test.
        return segments_intersect(e.from, e.to, f.from, f.to) || point_segment_distance(e.from, f.from, f.to) <= tau ||
               point_segment_distance(e.to, f.from, f.to) <= tau ||
               point_segment_distance(f.from, e.from, e.to) <= tau || point_segment_distance(f.to, e.from, e.to) <= tau;
    });
}

}  // namespace

// Reads the crossings straight from the contours, without the region's sweep, and leaves them
// unsorted. This suits a question about a single level, which needs no ascending walk.
void contour_crossings_at(const PreparedCollisionRegion& region, Axis axis, double level, std::vector<Crossing>& out) {
    out.clear();
    for (const auto& contour : region.contours()) {
        const std::size_t n = contour.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point p = contour[i];
            // The last point joins back to the first, closing the contour.
            const Point q = contour[i + 1 < n ? i + 1 : 0];
            // Most edges lie wholly above or below the level; only those across it are worked out.
            const double sp = axis == Axis::X ? p.x : p.y;
            const double sq = axis == Axis::X ? q.x : q.y;
            // An edge counts from its lower end up to, but not at, its upper end. Where edges
            // spanning 0 to 1 and 1 to 2 meet, level 1 is crossed once, by the second, so the
            // winding is not counted twice. At a contour's highest level none of its edges count.
            if (std::min(sp, sq) > level || !(std::max(sp, sq) > level)) {
                continue;
            }
            if (const auto edge = sweep_edge(p, q, axis)) {
                // Interpolates from the edge's low end: with a cross value of 2 at level 0 and a
                // slope of 0.5, level 4 is crossed at 2 + 4 * 0.5 = 4.
                out.push_back({edge->cross_at_lo + (level - edge->lo) * edge->slope, edge->winding});
            }
        }
    }
}

// The winding walk needs ascending values; breaking ties by winding makes the order independent of
// the order in which the edges were listed.
void sort_crossings(std::vector<Crossing>& crossings) {
    // Values equal in the total order have the same bits.
    std::ranges::sort(crossings, [](const Crossing& a, const Crossing& b) {
        return total_less(a.value, b.value) || (same_bits(a.value, b.value) && a.winding < b.winding);
    });
}

// Levels must ascend, because the active edges only move forward. Entry i of the result belongs to
// level i and is empty where nothing is filled.
std::vector<IntervalList> filled_intervals_for_levels(const PreparedCollisionRegion& region,
                                                      std::span<const double> levels, Axis axis) {
    ActiveEdges active(region.sweep(axis));
    std::vector<IntervalList> result;
    result.reserve(levels.size());
    std::vector<Crossing> crossings;
    for (const double level : levels) {
        active.advance_to(level);
        active.crossings(level, crossings);
        sort_crossings(crossings);
        result.push_back(winding_intervals(crossings));
    }
    return result;
}

namespace {

/// `winding_extent` of the crossings once sorted, read from their outermost values without sorting them, where
/// those decide it: the sorted walk's first group, the crossings within 1e-9 of the least value, enters ink, and its
/// last group leaves it. That group is the crossings from the least value within 1e-9 of the greatest, when every
/// crossing below it lies more than 1e-9 lower, so that it starts a group of its own whatever the groups before it;
/// the winding of every crossing adds up to 0, so the last group leaves ink when its own winding is not 0. Absent
/// where only the sorted walk can tell.
std::optional<Interval> winding_extent_from_ends(std::span<const Crossing> crossings) {
    if (crossings.empty()) {
        return std::nullopt;
    }
    double least = crossings[0].value;
    double greatest = least;
    std::int32_t total = 0;
    for (const Crossing& c : crossings) {
        // An infinite or NaN crossing would defeat the distance comparisons below, so the sorted
        // walk is left to deal with it.
        if (!std::isfinite(c.value)) {
            return std::nullopt;
        }
        least = total_less(c.value, least) ? c.value : least;
        greatest = total_less(greatest, c.value) ? c.value : greatest;
        total += c.winding;
    }
    // Reading the last group's winding as the step back to 0 holds only when all windings cancel.
    if (total != 0) {
        return std::nullopt;
    }
    // The crossings outside the last group all lie below those inside it, so the one below the group that lies
    // closest to it is the greatest of them.
    double last_group = greatest;
    std::optional<double> below_last;
    std::int32_t first_winding = 0;
    std::int32_t last_winding = 0;
    for (const Crossing& c : crossings) {
        if (std::fabs(c.value - least) <= kEpsilon) {
            first_winding += c.winding;
        }
        if (greatest - c.value <= kEpsilon) {
            last_group = total_less(c.value, last_group) ? c.value : last_group;
            last_winding += c.winding;
        } else if (!below_last || total_less(*below_last, c.value)) {
            below_last = c.value;
        }
    }
    // For +1 at 0, -1 at 5, +1 at 3 and -1 at 4, the first group winds +1, the last -1, and 4 lies
    // well below 5, so the extent is (0, 5) without sorting. Had a +1 and a -1 met at 0, the first
    // group would sum to 0 and ink would start further in, which this reading cannot find.
    if (!below_last || !(last_group - *below_last > kEpsilon) || first_winding == 0 || last_winding == 0) {
        return std::nullopt;
    }
    return Interval{least, last_group};
}

}  // namespace

LevelExtent filled_extremum_past_outermost(std::vector<Crossing>& crossings) {
    if (const auto extent = winding_extent_from_ends(crossings)) {
        return LevelExtent::of(extent);
    }
    // The first start and the last end of the filled intervals, as `filled_intervals_for_levels` finds them.
    sort_crossings(crossings);
    return LevelExtent::of(winding_extent(crossings));
}

namespace {

// Tries the cheapest reading first: the outermost crossings of a single contour, then the ends of
// all crossings, then the sorted walk. It follows the same order as `active_filled_extremum`, but
// on crossings already listed.
std::optional<Interval> filled_extremum(std::vector<Crossing>& crossings, bool single_contour) {
    if (crossings.empty()) {
        return std::nullopt;
    }
    if (single_contour) {
        if (const LevelExtent extent = outermost_crossings_extent(crossings); extent.found()) {
            return extent.interval();
        }
    }
    return filled_extremum_past_outermost(crossings).as_optional();
}

}  // namespace

// Levels must ascend. Each entry matches the level at its index and stays empty where that level
// has no ink.
std::vector<std::optional<Interval>> filled_extrema_for_levels(const PreparedCollisionRegion& region,
                                                               std::span<const double> levels, Axis axis) {
    std::vector<std::optional<Interval>> result(levels.size());
    const bool single_contour = region.single_contour();
    ActiveEdges active(region.sweep(axis));
    std::vector<Crossing> crossings;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        active.advance_to(levels[i]);
        active.crossings(levels[i], crossings);
        result[i] = filled_extremum(crossings, single_contour);
    }
    return result;
}

namespace {

/// The pair walk lists of the thread, and whether a walk holds them.
struct SharedExtremaWalkLists {
    ExtremaWalkLists lists;
    bool in_use = false;
};

// One accessor, so that the constructor and destructor of the borrower reach the same thread's
// record; a borrower must therefore end on the thread that created it.
SharedExtremaWalkLists& shared_extrema_walk_lists() {
    thread_local SharedExtremaWalkLists shared;
    return shared;
}

}  // namespace

BorrowedExtremaWalkLists::BorrowedExtremaWalkLists() {
    SharedExtremaWalkLists& shared = shared_extrema_walk_lists();
    if (!shared.in_use) {
        shared.in_use = true;
        borrowed_ = &shared.lists;
    } else {
        fallback_.emplace();
        borrowed_ = &*fallback_;
    }
}

BorrowedExtremaWalkLists::~BorrowedExtremaWalkLists() {
    // With a fallback in use, the thread's lists still belong to an outer walk and its flag must
    // stay set.
    if (!fallback_) {
        shared_extrema_walk_lists().in_use = false;
    }
}

// With no error the ranges must overlap by more than 1e-9; with an error e they may lie almost e
// apart, rounded so that a borderline pair passes. For [0, 10] and [10, 20], e = 0 fails because
// 10 is not above 10 + 1e-9, while e = 0.5 passes because 10 is above about 9.5.
bool bounds_overlap_y_with_error(double a_min, double a_max, double b_min, double b_max, double e) {
    if (e == 0.0) {
        return a_min < b_max - kEpsilon && a_max > b_min + kEpsilon;
    }
    return a_min < difference_up(sum_up(b_max, e), kEpsilon) && a_max > sum_down(difference_down(b_min, e), kEpsilon);
}

// Replaces the contents of `levels` with lo, hi and the vertex levels strictly between them,
// unsorted and with duplicates; the caller sorts and thins them.
void fill_vertex_sweep_levels(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, Axis axis, double lo,
                              double hi, std::vector<double>& levels) {
    levels.assign({lo, hi});
    for (const PreparedCollisionRegion* region : {&a, &b}) {
        for (const auto& contour : region->contours()) {
            for (const Point& p : contour) {
                const double v = axis == Axis::X ? p.x : p.y;
                if (lo < v && v < hi) {
                    levels.push_back(v);
                }
            }
        }
    }
}

// Sample i is the midpoint of levels i and i + 1, so n levels give n - 1 samples and fewer than
// two give none: 0, 2, 6 becomes 1, 4. Callers match samples to strips by this index.
std::vector<double> sample_overlap_levels(std::span<const double> levels) {
    std::vector<double> samples;
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        samples.push_back((levels[i] + levels[i + 1]) * 0.5);
    }
    return samples;
}

// A lower bound on the distance from p to segment ab, worked out in intervals that enclose the
// exact values. Whenever a step cannot be bounded it returns 0, which `boundaries_within` takes as
// near, so a failure can report contact but not hide it.
double point_segment_distance(Point p, Point a, Point b) {
    const Interval dx = coordinate_difference(b.x, a.x);
    const Interval dy = coordinate_difference(b.y, a.y);
    const Interval ux = coordinate_difference(p.x, a.x);
    const Interval uy = coordinate_difference(p.y, a.y);
    const Interval wx = coordinate_difference(p.x, b.x);
    const Interval wy = coordinate_difference(p.y, b.y);
    const auto length = squared_length(dx, dy);
    if (!length) {
        return 0.0;
    }
    double squared = 0.0;
    // The limit is about the square of 1e-9. Dividing by so small a length would be meaningless,
    // so a true single point is measured directly and any other tiny segment gives 0.
    if (length->hi <= 1.0000000000000003e-18) {
        if (!(a == b)) {
            return 0.0;
        }
        const auto to_a = squared_length(ux, uy);
        if (!to_a) {
            return 0.0;
        }
        squared = to_a->lo;
    } else {
        const auto along = dot(ux, uy, dx, dy);
        const auto to_a = squared_length(ux, uy);
        const auto to_b = squared_length(wx, wy);
        const auto ud = multiply_intervals(ux, dy);
        const auto vd = multiply_intervals(uy, dx);
        if (!along || !to_a || !to_b || !ud || !vd) {
            return 0.0;
        }
        // The cross product of p - a and b - a; its square over the squared length is the squared
        // distance to the line. For p = (1, 2), a = (0, 0), b = (4, 0) it is 1 * 0 - 2 * 4 = -8,
        // and 64 / 16 = 4 gives a distance of 2, before rounding down.
        const auto k = subtract_intervals(*ud, *vd);
        if (!k) {
            return 0.0;
        }
        const auto k2 = square_interval(*k);
        if (!k2) {
            return 0.0;
        }
        const double perpendicular = quotient_down(k2->lo, length->hi);
        // `along` tells where p projects on the segment: at or before a, at or past b, or between
        // them. If its interval straddles either end the case is undecided, and the least of the
        // three candidates keeps the result a lower bound.
        if (along->hi <= 0.0) {
            squared = to_a->lo;
        } else if (along->lo >= length->hi) {
            squared = to_b->lo;
        } else if (along->lo < 0.0 || length->lo < along->hi) {
            squared = std::min({to_a->lo, to_b->lo, perpendicular});
        } else {
            squared = perpendicular;
        }
    }
    if (!std::isfinite(squared)) {
        return 0.0;
    }
    // The lower end of an interval can round to below zero, which has no root.
    const double root = root_down(std::max(squared, 0.0));
    return std::isfinite(root) ? root : 0.0;
}

// Compares the shapes region by region and stops at the first pair found to overlap. The combined
// error is rounded up, so that rounding cannot shrink the distance within which boundaries count
// as meeting.
bool EngravingShape::overlaps(const EngravingShape& other) const {
    const EngravingShape& a = *this;
    const EngravingShape& b = other;
    const double allowance = sum_up(a.approximation_error_, b.approximation_error_);
    const Bounds& ab = a.bounds_;
    const Bounds& bb = b.bounds_;
    // The allowance is not added in this first gate, because each shape's box is already widened
    // by its own error. The region gates further down add it themselves.
    if (allowance == 0.0) {
        if (!(ab.min_x < bb.max_x - kEpsilon && ab.max_x > bb.min_x + kEpsilon && ab.min_y < bb.max_y - kEpsilon &&
              ab.max_y > bb.min_y + kEpsilon)) {
            return false;
        }
    } else if (!(ab.min_x < difference_up(bb.max_x, kEpsilon) && ab.max_x > sum_down(bb.min_x, kEpsilon) &&
                 ab.min_y < difference_up(bb.max_y, kEpsilon) && ab.max_y > sum_down(bb.min_y, kEpsilon))) {
        return false;
    }
    ObstacleRegionWalk walk(b.prepared_collision());
    for (const PreparedCollisionRegion& ra : a.prepared_collision().regions) {
        const Bounds& ra_box = ra.bounds();
        // The boxes of both gates below, widened by the allowance and far more than their rounding.
        const auto near_ra = [&] {
            const auto widen = [&](double v, double toward) {
                // The slack grows with the coordinate, as rounding does: at v = 100 with no
                // allowance it is 1e-9 * 101, about 1e-7. The filter may let through extra
                // regions, since the exact gates follow, but must not drop one they would accept.
                return v + toward * (allowance + 1e-9 * (1.0 + std::fabs(v) + allowance));
            };
            RegionBoxFilter f;
            f.x = {widen(ra_box.max_x, 1.0), widen(ra_box.min_x, -1.0)};
            f.y = {widen(ra_box.max_y, 1.0), widen(ra_box.min_y, -1.0)};
            return f;
        };
        bool found = false;
        walk.candidates(near_ra, [&](const PreparedCollisionRegion& rb) {
            // The callback has no way to end the walk, so the remaining candidates are passed over
            // here.
            if (found) {
                return;
            }
            const Bounds& rb_box = rb.bounds();
            const bool x_gate = allowance == 0.0
                                    ? (ra_box.min_x < rb_box.max_x - kEpsilon && ra_box.max_x > rb_box.min_x + kEpsilon)
                                    : (ra_box.min_x < difference_up(sum_up(allowance, rb_box.max_x), kEpsilon) &&
                                       ra_box.max_x > sum_down(difference_down(rb_box.min_x, allowance), kEpsilon));
            if (!x_gate ||
                !bounds_overlap_y_with_error(ra_box.min_y, ra_box.max_y, rb_box.min_y, rb_box.max_y, allowance)) {
                return;
            }
            // With an allowance the gates also admit pairs whose boxes are merely close; the scan
            // is worth running only where the boxes themselves overlap.
            const bool plain_overlap = ra_box.min_x < rb_box.max_x - kEpsilon &&
                                       ra_box.max_x > rb_box.min_x + kEpsilon &&
                                       ra_box.min_y < rb_box.max_y - kEpsilon && ra_box.max_y > rb_box.min_y + kEpsilon;
            // The scan catches real overlap, including one region lying deep inside the other with
            // boundaries far apart; the distance test adds near misses.
            found = (plain_overlap && exact_scan_overlaps(ra, rb)) ||
                    (allowance > 0.0 && boundaries_within(ra, rb, allowance));
        });
        if (found) {
            return true;
        }
    }
    return false;
}

// Returns the union of the x ranges filled at sampled heights in the band. The band may be a
// single line, y0 = y1; a reversed, non-finite or missed band gives an empty list.
IntervalList EngravingShape::filled_x_intervals_in_band(double y0, double y1) const {
    if (!(y0 <= y1) || !std::isfinite(y0) || !std::isfinite(y1) || !(bounds_.min_y <= y1) || !(y0 <= bounds_.max_y)) {
        return {};
    }
    IntervalList all;
    for (const PreparedCollisionRegion& region : prepared_collision().regions) {
        const double lo = std::max(y0, region.bounds().min_y);
        const double hi = std::min(y1, region.bounds().max_y);
        if (lo > hi) {
            continue;
        }
        std::vector<double> levels{lo, hi};
        for (const auto& contour : region.contours()) {
            for (const Point& p : contour) {
                if (lo < p.y && p.y < hi) {
                    levels.push_back(p.y);
                }
            }
        }
        sort_and_thin(levels);
        std::vector<double> samples;
        for (const double v : levels) {
            // Samples just inside each level, clamped to the row. For levels 0 and 10 they are
            // 4e-9, 0, 10 and 10 - 4e-9, joined below by the midpoint 5. The inset exceeds the
            // thinning tolerance, so a level and its inset neighbour both survive.
            samples.push_back(std::min(hi, v + kBandSampleInset));
            samples.push_back(std::max(lo, v - kBandSampleInset));
        }
        for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
            samples.push_back((levels[i] + levels[i + 1]) * 0.5);
        }
        // The samples were appended out of order, and the level walk needs them ascending.
        sort_and_thin(samples);
        for (auto& intervals : filled_intervals_for_levels(region, samples, Axis::Y)) {
            all.insert(all.end(), intervals.begin(), intervals.end());
        }
    }
    return merge_intervals(std::move(all));
}

IntervalList EngravingShape::filled_y_projection_intervals() const {
    IntervalList ranges;
    for (const PreparedCollisionRegion& region : prepared_collision().regions) {
        std::vector<double> levels{region.bounds().min_y, region.bounds().max_y};
        for (const auto& contour : region.contours()) {
            for (const Point& p : contour) {
                levels.push_back(p.y);
            }
        }
        sort_and_thin(levels);
        const auto samples = sample_overlap_levels(levels);
        const auto filled = filled_intervals_for_levels(region, samples, Axis::Y);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (levels[i + 1] - levels[i] > kEpsilon && !filled[i].empty()) {
                // A strip with ink at its midpoint counts over its full height. Neighbouring
                // strips share an end, so merging joins them: (0, 2) and (2, 6) become (0, 6).
                ranges.emplace_back(levels[i], levels[i + 1]);
            }
        }
    }
    return merge_intervals(std::move(ranges));
}

std::optional<OutlineEdges> horizontal_outline_edges(const EngravingShape& shape, double y) {
    const Bounds& box = shape.bounds();
    if (!std::isfinite(y) || !(box.min_y <= y) || !(y <= box.max_y)) {
        return std::nullopt;
    }
    std::optional<double> left;
    std::optional<double> right;
    const BorrowedPairWalkLists borrowed;
    std::vector<Crossing>& crossings = (*borrowed).crossings;
    IntervalList& intervals = (*borrowed).in_a;
    for (const PreparedCollisionRegion& region : shape.prepared_collision().regions) {
        contour_crossings_at(region, Axis::Y, y, crossings);
        sort_crossings(crossings);
        fill_winding_intervals(crossings, intervals);
        if (intervals.empty()) {
            continue;
        }
        // Only the outer ends matter; gaps between intervals, such as the hole of an open
        // notehead, are ignored.
        const double first = intervals.front().first;
        const double last = intervals.back().second;
        left = !left ? first : std::min(*left, first);
        right = !right ? last : std::max(*right, last);
    }
    // A y inside the shape's box can still miss all ink, for example between two regions.
    if (!left || !right) {
        return std::nullopt;
    }
    return OutlineEdges{{*left, y}, {*right, y}};
}

std::optional<Point> EngravingShape::horizontal_outline_intersection(double y, bool right_side) const {
    const auto edges = horizontal_outline_edges(*this, y);
    if (!edges) {
        return std::nullopt;
    }
    return right_side ? edges->right : edges->left;
}

}  // namespace stavel_layout::shape
