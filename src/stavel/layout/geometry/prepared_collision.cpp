#include "stavel/layout/geometry/prepared_collision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/geometry/upright_rectangles.h"

namespace stavel_layout::shape {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();
// The relative widening of a crossing range (see `PreparedSweep::cross_range`).
constexpr double kCrossRangeSlack = 1e-9;

double along(Point p, Axis axis) {
    return axis == Axis::X ? p.x : p.y;
}
double across(Point p, Axis axis) {
    return axis == Axis::X ? p.y : p.x;
}

/// Sorts by `less`, an order in which equivalent items cannot be told apart, so that any method gives the same
/// result. A flattened contour lists its vertices in a few long runs along the axis (out along one side, back along
/// the other), so runs are reversed and merged rather than sorted whenever there are few of them.
template <class T, class Less>
void sort_by_runs(std::span<T> items, Less less) {
    constexpr std::size_t kMergedRuns = 16;
    std::array<std::size_t, kMergedRuns + 1> starts{};
    std::size_t runs = 0;
    const auto begin = items.begin();
    const std::size_t n = items.size();
    for (std::size_t i = 0; i < n;) {
        if (runs == kMergedRuns) {
            std::sort(begin, items.end(), less);
            return;
        }
        std::size_t j = i + 1;
        if (j < n && less(items[j], items[i])) {
            while (j < n && less(items[j], items[j - 1])) {
                ++j;
            }
            std::reverse(begin + static_cast<std::ptrdiff_t>(i), begin + static_cast<std::ptrdiff_t>(j));
        } else {
            while (j < n && less(items[j - 1], items[j])) {
                ++j;
            }
        }
        starts[runs++] = i;
        i = j;
    }
    starts[runs] = n;
    if (runs < 2) {
        return;
    }
    // The sorted prefix is copied aside and merged back with the next run, the output never overtaking the run's
    // unread part; the thread keeps the room for it, where a merge in place would ask for a new buffer each time.
    thread_local std::vector<T> prefix;
    T* const data = items.data();
    for (std::size_t r = 1; r < runs; ++r) {
        prefix.assign(data, data + starts[r]);
        const T* a = prefix.data();
        const T* const a_end = a + prefix.size();
        const T* b = data + starts[r];
        const T* const b_end = data + starts[r + 1];
        T* out = data;
        while (a != a_end && b != b_end) {
            // Stable: of two equivalent items the one of the earlier run goes first.
            *out++ = less(*b, *a) ? *b++ : *a++;
        }
        std::copy(a, a_end, out);
    }
}

/// Sorts by total order and keeps one value of each bit pattern. Values equal in the total order have the same bits,
/// so however they are sorted the result is the same.
void sort_unique_bits(std::vector<double>& values) {
    sort_by_runs(std::span<double>(values), [](double a, double b) { return total_less(a, b); });
    auto last = std::unique(values.begin(), values.end(), same_bits);
    values.erase(last, values.end());
}

/// What a build sorts of each vertex; the rest of it stays in contour order, so that the sort moves half as much.
struct SweepVertex {
    std::int64_t level;   // its `total_order_key`, so that sorting compares integers
    std::uint32_t index;  // the vertex's place in contour order, which breaks ties of level
};

// An unused place in a vertex's list of starting edges.
constexpr std::uint32_t kNoEdge = std::numeric_limits<std::uint32_t>::max();

// The relative widening of an edge's cross range; an interpolated point strays some 1e-15 of its size at most.
constexpr double kEdgeRangeSlack = 1e-12;

/// Working lists of the builds below, kept per thread so that the many builds of a layout do not each allocate them
/// afresh; a build never starts another on its thread, so one set serves.
struct BuildScratch {
    std::vector<SweepVertex> vertices;
    // Of each vertex in contour order: its cross coordinate, and the edges of the sweep that start there, where they
    // lie lowest along the axis (the one leaving the vertex when it rises, the one reaching it when it falls),
    // ascending, unused places `kNoEdge`.
    std::vector<double> crosses;
    std::vector<std::array<std::uint32_t, 2>> starting;
    // A sweep's lists, written here while their sizes are not yet known and then copied into its one allocation.
    std::vector<SweepEdge> edges;
    std::vector<double> levels;
    std::vector<double> level_low;
    std::vector<double> level_high;
    std::vector<std::uint32_t> order;
    std::vector<double> envelope_levels;      // of an envelope's vertices
    std::vector<std::uint32_t> active_edges;  // of an envelope's block of knots
};

template <class T>
void grow_to(std::vector<T>& room, std::size_t size) {
    if (room.size() < size) {
        room.resize(size);
    }
}

BuildScratch& build_scratch() {
    thread_local BuildScratch scratch;
    return scratch;
}

/// The point after `i` around a closed contour of `n` points: the inner loops of the builds walk every edge, and a
/// remainder costs a division each.
std::size_t following(std::size_t i, std::size_t n) {
    return i + 1 < n ? i + 1 : 0;
}

/// `min_as_fmin` and `max_as_fmax` of two numbers that are not NaN, to the bit: a region's coordinates are finite,
/// so the builds below need not test for NaN, and the comparison alone is one instruction rather than a branch.
double smaller_of_numbers(double a, double b) {
    return a < b ? a : b;
}
double larger_of_numbers(double a, double b) {
    return a > b ? a : b;
}

/// w + e, rounded by `round` except where the sum is exact or not finite.
double shifted_up(double w, double e, double (*round)(double)) {
    const double sum = w + e;
    return (w == 0.0 || !std::isfinite(sum)) ? sum : round(sum);
}

/// One edge's contribution to the boundary extent inside the window [window_lo, window_hi].
void extend_by_edge(Point p, Point q, Axis axis, double window_lo, double window_hi, double& low, double& high) {
    const double u0 = along(p, axis);
    const double u1 = along(q, axis);
    const double c0 = across(p, axis);
    const double c1 = across(q, axis);
    const double from = max_as_fmax(window_lo, min_as_fmin(u0, u1));
    const double to = min_as_fmin(window_hi, max_as_fmax(u0, u1));
    if (from > to) {
        return;
    }
    if (max_as_fmax(u0, u1) - min_as_fmin(u0, u1) <= kTolerance) {
        low = min_as_fmin(low, min_as_fmin(c0, c1));
        high = max_as_fmax(high, max_as_fmax(c0, c1));
        return;
    }
    const bool forward = u0 <= u1;
    const double first_u = forward ? u0 : u1;
    const double second_u = forward ? u1 : u0;
    const double first_c = forward ? c0 : c1;
    const double second_c = forward ? c1 : c0;
    const Interval at_from = directed_linear_interpolation(first_c, second_c, first_u, second_u, from);
    const Interval at_to = directed_linear_interpolation(first_c, second_c, first_u, second_u, to);
    low = min_as_fmin(low, min_as_fmin(at_from.lo, at_to.lo));
    high = max_as_fmax(high, max_as_fmax(at_from.hi, at_to.hi));
}

std::optional<Interval> finished_extent(double low, double high) {
    if (std::isfinite(low) && std::isfinite(high) && low <= high) {
        return Interval{low, high};
    }
    return std::nullopt;
}

/// The range of a sweep's crossings from their least and greatest value, or nothing when there are none.
std::optional<Interval> widened_cross_range(double low, double high) {
    if (!(low <= high)) {
        return std::nullopt;
    }
    // A crossing is worked out in a few roundings, each off by a relative 2^-53 at most; this slack is far beyond
    // that at any coordinate a page reaches. The sign of a zero is lost in the widening.
    const double slack = kCrossRangeSlack * (1.0 + max_as_fmax(std::fabs(low), std::fabs(high)));
    return Interval{low - slack, high + slack};
}

}  // namespace

PreparedSweep PreparedSweep::build(const ContourSet& contours, Axis axis) {
    // The lists are written in the thread's working room while their sizes are not known, and copied into the
    // sweep's one allocation once they are.
    BuildScratch& scratch = build_scratch();
    std::size_t total = 0;
    for (const auto& contour : contours) {
        total += contour.size();
    }
    base::invariant(total < kNoEdge, "a region's vertices are counted in 32 bits");
    // The room only grows, so that a build does not clear what it will overwrite.
    grow_to(scratch.vertices, total);
    grow_to(scratch.crosses, total);
    grow_to(scratch.starting, total);
    grow_to(scratch.edges, total);
    SweepVertex* const vertices = scratch.vertices.data();
    double* const crosses = scratch.crosses.data();
    std::array<std::uint32_t, 2>* const starting = scratch.starting.data();
    SweepEdge* const edges = scratch.edges.data();
    std::uint32_t edge_count = 0;
    std::uint32_t g = 0;
    const auto start_at = [](std::array<std::uint32_t, 2>& at, std::uint32_t edge) {
        at[at[0] == kNoEdge ? 0 : 1] = edge;
    };
    for (const auto& contour : contours) {
        const std::size_t n = contour.size();
        const std::uint32_t first = g;
        // The edge from the vertex before, when it falls to this one.
        std::uint32_t falling_in = kNoEdge;
        for (std::size_t i = 0; i < n; ++i, ++g) {
            const Point p = contour[i];
            vertices[g] = {total_order_key(along(p, axis)), g};
            crosses[g] = across(p, axis);
            starting[g] = {falling_in, kNoEdge};
            falling_in = kNoEdge;
            const auto edge = sweep_edge(p, contour[following(i, n)], axis);
            if (!edge) {
                continue;
            }
            // Edges in contour order.
            edges[edge_count] = *edge;
            if (edge->winding > 0) {
                start_at(starting[g], edge_count);
            } else if (i + 1 < n) {
                falling_in = edge_count;
            } else {
                // The contour's last edge, falling to its first vertex: the highest edge number there.
                start_at(starting[first], edge_count);
            }
            ++edge_count;
        }
    }
    // Equal levels keep contour order, through the index as the last key.
    sort_by_runs(std::span<SweepVertex>(vertices, total), [](const SweepVertex& a, const SweepVertex& b) {
        return a.level < b.level || (a.level == b.level && a.index < b.index);
    });

    // The vertices in level order give the edges in order of `lo`; those that start at one level are put in their
    // own order, so that the order is that of sorting the edges stably by `lo`. A level's vertices give theirs in
    // order but where a contour's last edge comes before the edges of later vertices.
    grow_to(scratch.levels, total);
    grow_to(scratch.level_low, total);
    grow_to(scratch.level_high, total);
    std::size_t level_count = 0;
    grow_to(scratch.order, edge_count);
    std::uint32_t* const order = scratch.order.data();
    std::uint32_t placed = 0;
    for (std::size_t i = 0; i < total;) {
        const std::int64_t level = vertices[i].level;
        const std::uint32_t group = placed;
        double low = crosses[vertices[i].index];
        double high = low;
        for (; i < total && vertices[i].level == level; ++i) {
            const std::uint32_t v = vertices[i].index;
            low = smaller_of_numbers(low, crosses[v]);
            high = larger_of_numbers(high, crosses[v]);
            for (const std::uint32_t edge : starting[v]) {
                if (edge != kNoEdge) {
                    order[placed++] = edge;
                }
            }
        }
        for (std::uint32_t k = group + 1; k < placed; ++k) {
            const std::uint32_t edge = order[k];
            std::uint32_t m = k;
            for (; m > group && order[m - 1] > edge; --m) {
                order[m] = order[m - 1];
            }
            order[m] = edge;
        }
        scratch.levels[level_count] = from_total_order_key(level);
        scratch.level_low[level_count] = low;
        scratch.level_high[level_count] = high;
        ++level_count;
    }
    base::invariant(placed == edge_count, "each edge of a sweep starts at one of its vertices");

    PreparedSweep sweep;
    const std::size_t blocks = (std::size_t{edge_count} + kWalkBlock - 1) / kWalkBlock;
    const std::size_t bytes = kCountsBytes + std::size_t{edge_count} * sizeof(SweepEdge) +
                              (3 * level_count + blocks) * sizeof(double) + edge_count * sizeof(std::uint32_t);
    static_assert(sizeof(SweepEdge) % alignof(double) == 0 && alignof(SweepEdge) <= alignof(std::max_align_t));
    sweep.storage_ = std::make_unique_for_overwrite<std::byte[]>(bytes);
    std::construct_at(reinterpret_cast<Counts*>(sweep.storage_.get()),
                      Counts{edge_count, static_cast<std::uint32_t>(level_count)});
    auto* const stored_edges = reinterpret_cast<SweepEdge*>(sweep.storage_.get() + kCountsBytes);
    auto* const levels =
        reinterpret_cast<double*>(sweep.storage_.get() + kCountsBytes + std::size_t{edge_count} * sizeof(SweepEdge));
    double* const block_max = levels + 3 * level_count;
    std::uninitialized_copy_n(edges, edge_count, stored_edges);
    std::uninitialized_copy_n(scratch.levels.data(), level_count, levels);
    std::uninitialized_copy_n(scratch.level_low.data(), level_count, levels + level_count);
    std::uninitialized_copy_n(scratch.level_high.data(), level_count, levels + 2 * level_count);
    std::uninitialized_copy_n(order, edge_count, reinterpret_cast<std::uint32_t*>(block_max + blocks));
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = b * kWalkBlock;
        const std::size_t last = std::min(first + kWalkBlock, std::size_t{edge_count});
        double highest = -kInfinity;
        for (std::size_t k = first; k < last; ++k) {
            highest = larger_of_numbers(highest, edges[order[k]].hi);
        }
        std::construct_at(block_max + b, highest);
    }
    return sweep;
}

std::optional<Interval> PreparedSweep::vertices_at(double level) const {
    const auto all = levels();
    const auto it = std::ranges::lower_bound(all, level, [](double a, double b) { return total_less(a, b); });
    if (it == all.end() || !same_bits(*it, level)) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(it - all.begin());
    return Interval{level_cross_low()[index], level_cross_high()[index]};
}

template <class Visit>
std::size_t PreparedSweep::visit_active_at(double level, Visit&& visit) const {
    const auto all = edges();
    const auto sorted = order();
    const auto blocks = block_max_hi();
    // `order` ascends by `lo`, so the edges that start at or below the level are a prefix of it.
    const auto started =
        std::ranges::partition_point(sorted, [&](std::uint32_t index) { return !(all[index].lo > level); });
    const auto count = static_cast<std::size_t>(started - sorted.begin());
    for (std::size_t start = 0; start < count; start += kWalkBlock) {
        if (!(blocks[start / kWalkBlock] > level)) {
            continue;
        }
        const std::size_t end = std::min(start + kWalkBlock, count);
        for (std::size_t k = start; k < end; ++k) {
            if (all[sorted[k]].hi > level) {
                visit(sorted[k]);
            }
        }
    }
    return count;
}

std::size_t PreparedSweep::start_walk(double level, std::vector<std::uint32_t>& active) const {
    active.clear();
    return visit_active_at(level, [&](std::uint32_t index) { active.push_back(index); });
}

std::optional<Interval> PreparedSweep::cross_range(double lo, double hi) const {
    double low = kInfinity;
    double high = -kInfinity;
    // Only a bound is wanted, so the sign of a zero does not matter here.
    auto take = [&](double v) {
        low = v < low ? v : low;
        high = v > high ? v : high;
    };
    // An edge is linear between its ends, so over the range it stays between its crossings at the range's ends and
    // its vertices inside the range.
    const auto all = edges();
    for (const double end : {lo, hi}) {
        visit_active_at(end, [&](std::uint32_t index) {
            const SweepEdge& edge = all[index];
            take(edge.cross_at_lo + (end - edge.lo) * edge.slope);
        });
    }
    const auto at = levels();
    const auto lows = level_cross_low();
    const auto highs = level_cross_high();
    const auto first = std::ranges::lower_bound(at, lo, [](double a, double b) { return total_less(a, b); });
    const auto last = std::ranges::upper_bound(at, hi, [](double a, double b) { return total_less(a, b); });
    for (auto it = first; it < last; ++it) {
        const auto index = static_cast<std::size_t>(it - at.begin());
        take(lows[index]);
        take(highs[index]);
    }
    return widened_cross_range(low, high);
}

namespace {

/// Whether the contours are one of four corners on the box, each step along a side, visiting every corner.
bool corners_go_round_box(const ContourSet& contours, const Bounds& box) {
    if (contours.size() != 1 || contours.front().size() != 4) {
        return false;
    }
    const auto corners = contours.front();
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point& p = corners[i];
        const Point& q = corners[following(i, corners.size())];
        const bool on_box = (p.x == box.min_x || p.x == box.max_x) && (p.y == box.min_y || p.y == box.max_y);
        const bool along_side = (p.x == q.x) != (p.y == q.y);
        if (!on_box || !along_side) {
            return false;
        }
    }
    // Four steps along sides that never return to the corner before visit every corner.
    return !(corners[0] == corners[2] || corners[1] == corners[3]);
}

}  // namespace

PreparedCollisionRegion::PreparedCollisionRegion(ContourSet contours, const Bounds& bounds, double approximation_error)
    : contours_(contours),
      bounds_(bounds),
      approximation_error_(approximation_error),
      four_corners_on_box_(corners_go_round_box(contours, bounds)) {
    base::invariant(!contours_.empty(), "validated filled region");
}

PreparedCollisionRegion::~PreparedCollisionRegion() {
    delete neighborhood_.load(std::memory_order_acquire);
}

namespace {

/// Where a region list keeps what in its one allocation: the regions, then the points of all their contours, then
/// each contour's end.
struct RegionListLayout {
    std::size_t regions = 0;
    std::size_t contours = 0;
    std::size_t points = 0;

    [[nodiscard]] std::size_t points_offset() const { return regions * sizeof(PreparedCollisionRegion); }
    [[nodiscard]] std::size_t ends_offset() const { return points_offset() + points * sizeof(Point); }
    [[nodiscard]] std::size_t bytes() const { return ends_offset() + contours * sizeof(std::uint32_t); }
};
static_assert(sizeof(PreparedCollisionRegion) % alignof(Point) == 0 && alignof(Point) % alignof(std::uint32_t) == 0);

/// Fresh storage of the layout's size with its regions built by `fill(regions, points, ends, built)`, which counts in
/// `built` the regions it has made; whatever it built goes with the storage when it throws.
template <class Fill>
std::byte* built_region_storage(const RegionListLayout& layout, Fill&& fill) {
    auto* storage = static_cast<std::byte*>(::operator new(layout.bytes()));
    auto* regions = reinterpret_cast<PreparedCollisionRegion*>(storage);
    std::size_t built = 0;
    try {
        fill(regions, reinterpret_cast<Point*>(storage + layout.points_offset()),
             reinterpret_cast<std::uint32_t*>(storage + layout.ends_offset()), built);
    } catch (...) {
        std::destroy_n(regions, built);
        ::operator delete(storage);
        throw;
    }
    base::invariant(built == layout.regions, "every region of a list is built");
    return storage;
}

}  // namespace

PreparedRegionList::PreparedRegionList(std::span<const ShapeComponent> components, const ShapeTransform& transform,
                                       double approximation_error) {
    RegionListLayout layout;
    for (const ShapeComponent& component : components) {
        const PrimitiveRegions placed(*component.primitive(), transform.after(component.transform()));
        const RegionSize each = placed.region_size();
        layout.regions += placed.size();
        layout.contours += placed.size() * each.contours;
        layout.points += placed.size() * each.points;
    }
    if (layout.regions == 0) {
        return;
    }
    base::invariant(layout.points < std::numeric_limits<std::uint32_t>::max(),
                    "a shape's points are counted in 32 bits");
    storage_ = built_region_storage(layout, [&](PreparedCollisionRegion* regions, Point* points, std::uint32_t* ends,
                                                std::size_t& built) {
        for (const ShapeComponent& component : components) {
            const PrimitiveRegions placed(*component.primitive(), transform.after(component.transform()));
            const RegionSize each = placed.region_size();
            for (std::size_t i = 0; i < placed.size(); ++i) {
                const auto box = placed.write(i, points, ends);
                base::invariant(box.has_value(), "validated filled region");
                std::construct_at(regions + built, ContourSet(points, ends, static_cast<std::uint32_t>(each.contours)),
                                  *box, approximation_error);
                ++built;
                points += each.points;
                ends += each.contours;
            }
        }
    });
    size_ = layout.regions;
}

PreparedRegionList::PreparedRegionList(std::span<const FilledRegion> given, double approximation_error) {
    RegionListLayout layout{given.size(), 0, 0};
    for (const FilledRegion& region : given) {
        layout.contours += region.contours.size();
        for (const auto& contour : region.contours) {
            layout.points += contour.size();
        }
    }
    if (layout.regions == 0) {
        return;
    }
    base::invariant(layout.points < std::numeric_limits<std::uint32_t>::max(),
                    "a shape's points are counted in 32 bits");
    storage_ = built_region_storage(
        layout, [&](PreparedCollisionRegion* regions, Point* points, std::uint32_t* ends, std::size_t& built) {
            for (const FilledRegion& region : given) {
                std::optional<Bounds> box;
                std::uint32_t written = 0;
                for (std::size_t c = 0; c < region.contours.size(); ++c) {
                    const std::vector<Point>& contour = region.contours[c];
                    const auto contour_box = Bounds::of_points(contour);
                    base::invariant(contour_box.has_value(), "validated filled region");
                    box = box ? box->united(*contour_box) : *contour_box;
                    std::ranges::copy(contour, points + written);
                    written += static_cast<std::uint32_t>(contour.size());
                    ends[c] = written;
                }
                base::invariant(box.has_value(), "validated filled region");
                std::construct_at(regions + built,
                                  ContourSet(points, ends, static_cast<std::uint32_t>(region.contours.size())), *box,
                                  approximation_error);
                ++built;
                points += written;
                ends += region.contours.size();
            }
        });
    size_ = layout.regions;
}

PreparedRegionList::PreparedRegionList(PreparedRegionList&& other) noexcept
    : storage_(std::exchange(other.storage_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PreparedRegionList& PreparedRegionList::operator=(PreparedRegionList&& other) noexcept {
    if (this != &other) {
        release();
        storage_ = std::exchange(other.storage_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PreparedRegionList::~PreparedRegionList() {
    release();
}

void PreparedRegionList::release() {
    if (storage_ != nullptr) {
        std::destroy_n(items(), size_);
        ::operator delete(storage_);
        storage_ = nullptr;
        size_ = 0;
    }
}

const PreparedCollisionRegion& PreparedRegionList::operator[](std::size_t i) const {
    base::invariant(i < size_, "a region index within the shape");
    return items()[i];
}

const PreparedSweep& PreparedCollisionRegion::sweep(Axis axis) const {
    const auto& slot = axis == Axis::X ? x_sweep_ : y_sweep_;
    return slot.get([&] { return PreparedSweep::build(contours_, axis); });
}

std::optional<Interval> PreparedCollisionRegion::cross_range(Axis axis, double lo, double hi) const {
    const bool x = axis == Axis::X;
    // A range that holds every vertex level has no edge crossing either end (one active at the lowest level starts
    // at a vertex there), so its values are the vertices', which the box across the axis bounds to the value.
    if (lo <= (x ? bounds_.min_x : bounds_.min_y) && hi >= (x ? bounds_.max_x : bounds_.max_y)) {
        return widened_cross_range(x ? bounds_.min_y : bounds_.min_x, x ? bounds_.max_y : bounds_.max_x);
    }
    // An upright rectangle's sweep crosses each end of the range that lies from its first level up to (not at) its
    // last at the box's edges across the axis, and has its corners at those two levels, which the range holds in the
    // total order as the sweep's lists are searched.
    if (const auto rectangle = swept_rectangle(*this, axis)) {
        const auto [start, end] = rectangle->ends;
        const auto crossed = [&](double level) { return !(start > level) && end > level; };
        const auto held = [&](double level) { return !total_less(level, lo) && !total_less(hi, level); };
        if (crossed(lo) || crossed(hi) || held(start) || held(end)) {
            return widened_cross_range(rectangle->across.lo, rectangle->across.hi);
        }
        return std::nullopt;
    }
    return sweep(axis).cross_range(lo, hi);
}

const PreparedSweep* PreparedCollisionRegion::built_sweep(Axis axis) const {
    return (axis == Axis::X ? x_sweep_ : y_sweep_).peek();
}

const PreparedNeighborhoodAxes& PreparedCollisionRegion::neighborhood_axes() const {
    if (const PreparedNeighborhoodAxes* made = neighborhood_.load(std::memory_order_acquire)) {
        return *made;
    }
    // Of two threads that ask at once, the first to set the room keeps it and the other drops its own.
    auto fresh = std::make_unique<PreparedNeighborhoodAxes>();
    PreparedNeighborhoodAxes* set = nullptr;
    if (neighborhood_.compare_exchange_strong(set, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
        return *fresh.release();
    }
    return *set;
}

const NeighborhoodEnvelope& PreparedCollisionRegion::neighborhood(Axis axis) const {
    base::invariant(has_neighborhood(), "nonzero approximation error has neighborhood storage");
    const PreparedNeighborhoodAxes& axes = neighborhood_axes();
    const auto& slot = axis == Axis::X ? axes.x_envelope : axes.y_envelope;
    return slot.get([&] { return NeighborhoodEnvelope(*this, axis); });
}

const NeighborhoodEnvelope* PreparedCollisionRegion::built_neighborhood(Axis axis) const {
    const PreparedNeighborhoodAxes* axes = neighborhood_.load(std::memory_order_acquire);
    if (axes == nullptr) {
        return nullptr;
    }
    return (axis == Axis::X ? axes->x_envelope : axes->y_envelope).peek();
}

NeighborhoodEnvelope::NeighborhoodEnvelope(const PreparedCollisionRegion& region, Axis axis)
    : axis_(axis), error_(region.approximation_error()) {
    const double e = error_;
    const Bounds& box = region.bounds();
    const double smin = axis == Axis::X ? box.min_x : box.min_y;
    const double smax = axis == Axis::X ? box.max_x : box.max_y;
    cross_min_ = axis == Axis::X ? box.min_y : box.min_x;
    cross_max_ = axis == Axis::X ? box.max_y : box.max_x;
    const double lo = difference_down(smin, e);
    const double hi = sum_up(e, smax);
    auto keep = [&](std::vector<double>& values) {
        std::erase_if(values, [&](double v) { return !std::isfinite(v) || v < lo || v > hi; });
        sort_unique_bits(values);
        values.shrink_to_fit();  // the envelope lives as long as its shape
    };

    std::size_t total = 0;
    for (const auto& contour : region.contours()) {
        total += contour.size();
    }
    // Each kind of value is listed for every vertex level once, in ascending order, so that each list is one run
    // that sorts by merging. The levels are the sweep's along the axis when it is built (a trial curve's is, by the
    // exact check before the one that counts errors), else sorted here.
    std::span<const double> levels;
    if (const PreparedSweep* sweep = region.built_sweep(axis)) {
        levels = sweep->levels();
    } else {
        std::vector<double>& sorted = build_scratch().envelope_levels;
        sorted.clear();
        sorted.reserve(total);
        for (const auto& contour : region.contours()) {
            for (const Point& p : contour) {
                sorted.push_back(along(p, axis));
            }
        }
        sort_unique_bits(sorted);
        levels = sorted;
    }
    breakpoints_.reserve(2 * levels.size());
    positions_.reserve(4 * levels.size() + 2);
    positions_.assign({lo, hi});
    const auto add_for_each_level = [&](std::vector<double>& values, auto&& value_at) {
        for (const double w : levels) {
            values.push_back(value_at(w));
        }
    };
    add_for_each_level(breakpoints_, [&](double w) { return next_up(w - e); });
    add_for_each_level(breakpoints_, [&](double w) { return shifted_up(w, e, next_down); });
    add_for_each_level(positions_, [&](double w) { return next_down(w - e); });
    add_for_each_level(positions_, [&](double w) { return next_up(w - e); });
    add_for_each_level(positions_, [&](double w) { return shifted_up(w, e, next_down); });
    add_for_each_level(positions_, [&](double w) { return shifted_up(w, e, next_up); });
    keep(breakpoints_);
    keep(positions_);

    edges_.reserve(total);
    for (const auto& contour : region.contours()) {
        const std::size_t n = contour.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point p = contour[i];
            const Point q = contour[following(i, n)];
            const double c0 = across(p, axis);
            const double c1 = across(q, axis);
            const double slack = kEdgeRangeSlack * (1.0 + std::fabs(c0) + std::fabs(c1));
            edges_.push_back({p, q, min_as_fmin(along(p, axis), along(q, axis)),
                              max_as_fmax(along(p, axis), along(q, axis)), min_as_fmin(c0, c1) - slack,
                              max_as_fmax(c0, c1) + slack});
        }
    }
    std::ranges::sort(edges_, [](const Edge& a, const Edge& b) { return a.min_u < b.min_u; });

    const std::size_t knots = positions_.size();
    low_ = std::make_unique_for_overwrite<double[]>(knots);
    high_ = std::make_unique_for_overwrite<double[]>(knots);
    blocks_ = std::make_unique<base::BuildOnce<bool>[]>((knots + kKnotBlock - 1) / kKnotBlock);
}

bool NeighborhoodEnvelope::build_block(std::size_t block) const {
    // The windows [q − e, q + e] advance with q, so edges are admitted by their start along the axis and retired
    // once the window has passed their end: each knot looks only at the edges its window reaches. The windows'
    // ends never move back, so the edges a block's first window reaches, in the order of the list, are those the
    // scan from the first knot would hold there.
    const double e = error_;
    const std::size_t first = block * kKnotBlock;
    const std::size_t last = std::min(first + kKnotBlock, positions_.size());
    std::vector<std::uint32_t>& active = build_scratch().active_edges;
    active.clear();
    std::size_t next = 0;
    const double first_lo = difference_down(positions_[first], e);
    const double first_hi = sum_up(positions_[first], e);
    for (; next < edges_.size() && edges_[next].min_u <= first_hi; ++next) {
        if (!(edges_[next].max_u < first_lo)) {
            active.push_back(static_cast<std::uint32_t>(next));
        }
    }
    for (std::size_t k = first; k < last; ++k) {
        const double q = positions_[k];
        const double window_lo = difference_down(q, e);
        const double window_hi = sum_up(q, e);
        while (next < edges_.size() && edges_[next].min_u <= window_hi) {
            active.push_back(static_cast<std::uint32_t>(next++));
        }
        std::erase_if(active, [&](std::uint32_t index) { return edges_[index].max_u < window_lo; });
        double low = kInfinity;
        double high = -kInfinity;
        for (const std::uint32_t index : active) {
            const Edge& edge = edges_[index];
            if (edge.inner_low > low && edge.inner_high < high) {
                continue;
            }
            extend_by_edge(edge.p, edge.q, axis_, window_lo, window_hi, low, high);
        }
        const auto extent = finished_extent(low, high);
        low_[k] = extent ? extent->lo : cross_min_;
        high_[k] = extent ? extent->hi : cross_max_;
    }
    return true;
}

std::uint64_t NeighborhoodEnvelope::retained_bytes() const {
    const std::size_t blocks = (positions_.size() + kKnotBlock - 1) / kKnotBlock;
    return breakpoints_.capacity() * sizeof(double) + positions_.capacity() * sizeof(double) +
           edges_.capacity() * sizeof(Edge) + 2 * positions_.size() * sizeof(double) +
           blocks * sizeof(base::BuildOnce<bool>);
}

std::optional<Interval> boundary_neighborhood_extrema(const ContourSet& contours, Axis axis, double position,
                                                      double error) {
    const double window_lo = error == 0.0 ? position : difference_down(position, error);
    const double window_hi = error == 0.0 ? position : sum_up(position, error);
    double low = kInfinity;
    double high = -kInfinity;
    for (const auto& contour : contours) {
        const std::size_t n = contour.size();
        for (std::size_t i = 0; i < n; ++i) {
            extend_by_edge(contour[i], contour[(i + 1) % n], axis, window_lo, window_hi, low, high);
        }
    }
    return finished_extent(low, high);
}

namespace {

/// Which bounds of a product or an interpolation are wanted; the other is left unbounded.
enum class ProductBound : std::uint8_t { Low, High, Both };

/// The bounds of the product of two intervals that `kWanted` names, or nothing where one of the four corner products,
/// rounded outward, is not finite (whichever bounds are wanted).
template <ProductBound kWanted>
std::optional<Interval> product_bounds(Interval a, Interval b) {
    double lo = kInfinity;
    double hi = -kInfinity;
    for (const double x : {a.lo, a.hi}) {
        for (const double y : {b.lo, b.hi}) {
            const double p = x * y;
            const bool exact = x == 0.0 || y == 0.0 || x == 1.0 || y == 1.0 || !std::isfinite(p);
            const double lower = kWanted == ProductBound::High || exact ? p : next_down(p);
            const double upper = kWanted == ProductBound::Low || exact ? p : next_up(p);
            // A bound left out is not finite only where p is the largest double of its sign and was rounded.
            const bool lower_infinite = kWanted == ProductBound::High && !exact && p == -kLargest;
            const bool upper_infinite = kWanted == ProductBound::Low && !exact && p == kLargest;
            if (!std::isfinite(lower) || !std::isfinite(upper) || lower_infinite || upper_infinite) {
                return std::nullopt;
            }
            if constexpr (kWanted != ProductBound::High) {
                lo = std::min(lo, lower);
            }
            if constexpr (kWanted != ProductBound::Low) {
                hi = std::max(hi, upper);
            }
        }
    }
    return Interval{lo, hi};
}

template <ProductBound kWanted>
Interval interpolation_bounds(double a, double b, double s, double e, double t) {
    if (s == e || t == s) {
        return {a, a};
    }
    if (t == e) {
        return {b, b};
    }
    Interval span;
    Interval offset;
    if (s == 0.0) {
        span = {e, e};
        const double o = max_as_fmax(t, 0.0);
        offset = {o, o};
    } else {
        span = {difference_down(e, s), difference_up(e, s)};
        offset = {max_as_fmax(difference_down(t, s), 0.0), max_as_fmax(difference_up(t, s), 0.0)};
    }
    if (!(span.lo > 0.0) || !std::isfinite(span.hi)) {
        return {-kInfinity, kInfinity};
    }
    const Interval fraction{max_as_fmax(quotient_down(offset.lo, span.hi), 0.0),
                            min_as_fmin(quotient_up(offset.hi, span.lo), 1.0)};
    const Interval change = a == 0.0 ? Interval{b, b} : Interval{difference_down(b, a), difference_up(b, a)};
    const auto p = product_bounds<kWanted>(change, fraction);
    if (!p) {
        return {-kInfinity, kInfinity};
    }
    return {kWanted == ProductBound::High ? -kInfinity : sum_down(a, p->lo),
            kWanted == ProductBound::Low ? kInfinity : sum_up(a, p->hi)};
}

}  // namespace

Interval directed_linear_interpolation(double a, double b, double s, double e, double t) {
    return interpolation_bounds<ProductBound::Both>(a, b, s, e, t);
}

double directed_linear_interpolation_low(double a, double b, double s, double e, double t) {
    return interpolation_bounds<ProductBound::Low>(a, b, s, e, t).lo;
}

double directed_linear_interpolation_high(double a, double b, double s, double e, double t) {
    return interpolation_bounds<ProductBound::High>(a, b, s, e, t).hi;
}

std::optional<Interval> add_intervals(Interval a, Interval b) {
    const double lo = sum_down(a.lo, b.lo);
    const double hi = sum_up(a.hi, b.hi);
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return std::nullopt;
    }
    return Interval{lo, hi};
}

std::optional<Interval> subtract_intervals(Interval a, Interval b) {
    const double lo = difference_down(a.lo, b.hi);
    const double hi = difference_up(a.hi, b.lo);
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return std::nullopt;
    }
    return Interval{lo, hi};
}

std::optional<Interval> multiply_intervals(Interval a, Interval b) {
    return product_bounds<ProductBound::Both>(a, b);
}

std::optional<Interval> square_interval(Interval a) {
    if (!(a.lo <= a.hi) || !std::isfinite(a.lo) || !std::isfinite(a.hi)) {
        return std::nullopt;
    }
    const double m = (a.lo <= 0.0 && 0.0 <= a.hi) ? 0.0 : std::min(std::fabs(a.lo), std::fabs(a.hi));
    const double big = std::max(std::fabs(a.lo), std::fabs(a.hi));
    const double m2 = m * m;
    double lo = (m == 0.0 || m == 1.0 || !std::isfinite(m2)) ? m2 : next_down(m2);
    if (lo < 0.0) {
        lo = 0.0;
    }
    const double big2 = big * big;
    const double hi = (big == 0.0 || big == 1.0 || std::isinf(big2)) ? big2 : next_up(big2);
    return Interval{lo, hi};
}

}  // namespace stavel_layout::shape
