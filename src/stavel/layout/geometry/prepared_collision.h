// The collision structures of a placed shape: its ink in score space as filled regions, each with two scan-line
// sweeps and, when the shape carries an approximation error, two certified neighbourhood envelopes. Each is built on
// first use, once, and then shared by every copy of the shape and every thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/build_once.h"
#include "stavel/layout/geometry/contour_set.h"
#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/shape_geometry.h"

namespace stavel_layout::shape {

/// A sweep axis: along x the levels are x values and extents are y ranges; along y the reverse.
enum class Axis : std::uint8_t { Y = 0, X = 1 };

/// A closed range [lo, hi].
struct Interval {
    double lo = 0.0;
    double hi = 0.0;
    friend bool operator==(const Interval&, const Interval&) = default;
};

/// One edge of a region that has extent along the sweep axis; it crosses the level v at cross_at_lo + (v − lo)·slope.
struct SweepEdge {
    double lo = 0.0;
    double hi = 0.0;
    double cross_at_lo = 0.0;
    double slope = 0.0;
    std::int32_t winding = 0;  // +1 when the edge runs toward increasing sweep coordinate
};

/// The edge from `p` to `q` of a contour as a sweep along the axis lists it; absent when its ends lie within 1e-9 of
/// each other along the axis, as it then crosses no level between them.
[[nodiscard]] inline std::optional<SweepEdge> sweep_edge(Point p, Point q, Axis axis) {
    const bool x = axis == Axis::X;
    const double sp = x ? p.x : p.y;
    const double sq = x ? q.x : q.y;
    if (std::fabs(sq - sp) <= kTolerance) {
        return std::nullopt;
    }
    const double cp = x ? p.y : p.x;
    const double cq = x ? q.y : q.x;
    // Each edge starts at its lower end, whose level is its `lo` to the bit.
    const bool rising = sp < sq;
    return SweepEdge{std::min(sp, sq), std::max(sp, sq), rising ? cp : cq, (cq - cp) / (sq - sp), rising ? 1 : -1};
}

/// The scan-line index of one region along one axis. Its counts and lists share one allocation of exactly their
/// size, which the sweep is a handle of: a layout keeps hundreds of thousands of sweeps alive, most of them of a few
/// edges, so a list apiece, or a sweep apart from its lists, would cost more in allocation overhead and spare room
/// than the edges themselves.
class PreparedSweep {
  public:
    static constexpr std::size_t kWalkBlock = 16;

    [[nodiscard]] static PreparedSweep build(const ContourSet& contours, Axis axis);

    [[nodiscard]] std::span<const SweepEdge> edges() const {
        return {reinterpret_cast<const SweepEdge*>(storage_.get() + kCountsBytes), edge_count()};
    }
    /// Edge indices sorted by `lo`, ties by index.
    [[nodiscard]] std::span<const std::uint32_t> order() const {
        return {reinterpret_cast<const std::uint32_t*>(level_lists() + 3 * std::size_t{level_count()} + block_count()),
                edge_count()};
    }
    /// The sweep coordinate of every vertex, ascending, each bit pattern once.
    [[nodiscard]] std::span<const double> levels() const { return {level_lists(), level_count()}; }
    /// For each entry of `levels`, the least and greatest cross coordinate of the vertices at exactly that level.
    [[nodiscard]] std::span<const double> level_cross_low() const {
        return {level_lists() + level_count(), level_count()};
    }
    [[nodiscard]] std::span<const double> level_cross_high() const {
        return {level_lists() + 2 * std::size_t{level_count()}, level_count()};
    }
    /// The greatest `hi` of each run of `kWalkBlock` entries of `order`, so that a walk starting inside the region
    /// passes over runs of edges that end before it without looking at each (a walk past every edge of a small
    /// sweep stops at its one entry). An index of the sweep rather than ink: the shape's retained storage leaves it
    /// out.
    [[nodiscard]] std::span<const double> block_max_hi() const {
        return {level_lists() + 3 * std::size_t{level_count()}, block_count()};
    }

    /// The cross-axis range of the vertices whose sweep coordinate is bit-identical to `level`.
    [[nodiscard]] std::optional<Interval> vertices_at(double level) const;
    /// Starts a walk at `level`: fills `active` with the edges where lo <= level < hi, in the order of `order`, and
    /// answers the position in `order` of the first edge that starts above the level.
    [[nodiscard]] std::size_t start_walk(double level, std::vector<std::uint32_t>& active) const;
    /// Bounds every crossing value a walk gives at levels in [lo, hi], widened beyond what the rounding of a
    /// crossing can reach; absent when no edge or vertex lies in the range. Lets a query skip a walk that cannot
    /// find anything.
    [[nodiscard]] std::optional<Interval> cross_range(double lo, double hi) const;

  private:
    struct Counts {
        std::uint32_t edges = 0;
        std::uint32_t levels = 0;
    };
    // The counts take the room of a double, so that the edges and levels after them stay aligned.
    static constexpr std::size_t kCountsBytes = sizeof(double);
    static_assert(sizeof(Counts) <= kCountsBytes);

    [[nodiscard]] std::uint32_t edge_count() const { return reinterpret_cast<const Counts*>(storage_.get())->edges; }
    [[nodiscard]] std::uint32_t level_count() const { return reinterpret_cast<const Counts*>(storage_.get())->levels; }
    [[nodiscard]] std::size_t block_count() const { return (std::size_t{edge_count()} + kWalkBlock - 1) / kWalkBlock; }
    [[nodiscard]] const double* level_lists() const {
        return reinterpret_cast<const double*>(storage_.get() + kCountsBytes +
                                               std::size_t{edge_count()} * sizeof(SweepEdge));
    }

    /// Calls `visit(index)` for each edge where lo <= level < hi, in the order of `order`; answers the position in
    /// `order` of the first edge that starts above the level.
    template <class Visit>
    std::size_t visit_active_at(double level, Visit&& visit) const;

    // The counts, the edges, then the levels with their low and high crosses, the block index and the order.
    std::unique_ptr<std::byte[]> storage_;
};

struct NeighborhoodKnot {
    double position = 0.0;
    double low = 0.0;
    double high = 0.0;
};

class PreparedCollisionRegion;

/// The region's ink widened by its approximation error, as a certified piecewise-linear extent along the axis: at each
/// knot the extent of the boundary within the error of its position, and between two knots their interpolation.
/// The knot positions are laid out when the envelope is made; a knot's extent is worked out, with the others of its
/// block, when a query first reads it. A trial curve's envelope is read only under the obstacles near it, and the
/// extents are the same to the bit whichever knots are read first.
class NeighborhoodEnvelope {
  public:
    static constexpr std::size_t kKnotBlock = 4;

    NeighborhoodEnvelope(const PreparedCollisionRegion& region, Axis axis);

    /// The positions at which a walk along the axis reads the envelope, ascending, each bit pattern once.
    [[nodiscard]] std::span<const double> breakpoints() const { return breakpoints_; }
    /// The positions of the knots, ascending, each bit pattern once.
    [[nodiscard]] std::span<const double> positions() const { return positions_; }
    [[nodiscard]] std::size_t size() const { return positions_.size(); }
    /// The knot at `index` (below `size()`), its extent worked out on first use.
    [[nodiscard]] NeighborhoodKnot knot(std::size_t index) const {
        blocks_[index / kKnotBlock].get([&] { return build_block(index / kKnotBlock); });
        return {positions_[index], low_[index], high_[index]};
    }
    /// Heap bytes the envelope keeps.
    [[nodiscard]] std::uint64_t retained_bytes() const;

  private:
    /// One edge of the region as the knots read it.
    struct Edge {
        Point p;
        Point q;
        double min_u;
        double max_u;
        // The edge's range across the axis, widened by far more than the rounding of any point interpolated on it:
        // an extent that already holds this range strictly cannot be widened by the edge.
        double inner_low;
        double inner_high;
    };

    [[nodiscard]] bool build_block(std::size_t block) const;

    Axis axis_;
    double error_;
    double cross_min_;  // the box across the axis, for a window that reaches no edge
    double cross_max_;
    std::vector<double> breakpoints_;
    std::vector<double> positions_;
    std::vector<Edge> edges_;  // ascending by `min_u`
    std::unique_ptr<double[]> low_;
    std::unique_ptr<double[]> high_;
    std::unique_ptr<base::BuildOnce<bool>[]> blocks_;
};

struct PreparedNeighborhoodAxes {
    base::BuildOnce<NeighborhoodEnvelope> y_envelope;
    base::BuildOnce<NeighborhoodEnvelope> x_envelope;
};

class PreparedCollisionRegion {
  public:
    /// A region of a `PreparedRegionList`, which keeps its contours' points; `bounds` is their box. Stops the program
    /// on a region without contours.
    PreparedCollisionRegion(ContourSet contours, const Bounds& bounds, double approximation_error);
    PreparedCollisionRegion(const PreparedCollisionRegion&) = delete;
    PreparedCollisionRegion& operator=(const PreparedCollisionRegion&) = delete;
    ~PreparedCollisionRegion();

    [[nodiscard]] ContourSet contours() const { return contours_; }
    [[nodiscard]] const Bounds& bounds() const { return bounds_; }
    [[nodiscard]] double approximation_error() const { return approximation_error_; }
    [[nodiscard]] bool single_contour() const { return contours_.size() == 1; }
    /// Whether the region is one contour of four corners on its box, each step along a side: an upright rectangle
    /// (`upright_rectangle`), told once as the region is made, since questions ask it of nearly every pair they bound.
    [[nodiscard]] bool four_corners_on_box() const { return four_corners_on_box_; }

    [[nodiscard]] const PreparedSweep& sweep(Axis axis) const;
    [[nodiscard]] const PreparedSweep* built_sweep(Axis axis) const;
    /// `sweep(axis).cross_range(lo, hi)` to the bit, read from the box where [lo, hi] holds the whole region along
    /// the axis or the region is an upright rectangle, so that the sweep is not built for it.
    [[nodiscard]] std::optional<Interval> cross_range(Axis axis, double lo, double hi) const;
    /// Whether the region has neighbourhood envelopes: it has when it carries an approximation error.
    [[nodiscard]] bool has_neighborhood() const { return approximation_error_ > 0.0; }
    /// Stops the program when the region has no neighbourhood envelopes.
    [[nodiscard]] const NeighborhoodEnvelope& neighborhood(Axis axis) const;
    [[nodiscard]] const NeighborhoodEnvelope* built_neighborhood(Axis axis) const;
    /// Whether a question has asked for an envelope, which makes the room for both axes'.
    [[nodiscard]] bool neighborhood_asked() const { return neighborhood_.load(std::memory_order_acquire) != nullptr; }

  private:
    [[nodiscard]] const PreparedNeighborhoodAxes& neighborhood_axes() const;

    ContourSet contours_;
    Bounds bounds_;
    double approximation_error_ = 0.0;
    bool four_corners_on_box_ = false;
    // A sweep is a handle of its storage: most regions are only ever swept along one axis, many along none.
    base::BuildOnce<PreparedSweep> y_sweep_;
    base::BuildOnce<PreparedSweep> x_sweep_;
    // The envelopes' room, made when a question first asks for an envelope: only the questions that count errors
    // read them, and most regions with an error never meet one. Set once, by whichever thread asks first.
    mutable std::atomic<PreparedNeighborhoodAxes*> neighborhood_{nullptr};
};

/// The regions of one shape and their contours' points in one allocation. They never move once built, so a query may
/// keep their addresses.
class PreparedRegionList {
  public:
    PreparedRegionList() = default;
    /// The regions of the components placed by `transform` after each component's own. Stops the program on a point
    /// that is not finite.
    PreparedRegionList(std::span<const ShapeComponent> components, const ShapeTransform& transform,
                       double approximation_error);
    /// The regions as they are given. Stops the program on a region without contours, with an empty contour or with
    /// a point that is not finite.
    PreparedRegionList(std::span<const FilledRegion> regions, double approximation_error);
    PreparedRegionList(const PreparedRegionList&) = delete;
    PreparedRegionList& operator=(const PreparedRegionList&) = delete;
    PreparedRegionList(PreparedRegionList&& other) noexcept;
    PreparedRegionList& operator=(PreparedRegionList&& other) noexcept;
    ~PreparedRegionList();

    [[nodiscard]] const PreparedCollisionRegion* begin() const { return items(); }
    [[nodiscard]] const PreparedCollisionRegion* end() const { return items() + size_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] const PreparedCollisionRegion& operator[](std::size_t i) const;

  private:
    [[nodiscard]] PreparedCollisionRegion* items() const {
        return reinterpret_cast<PreparedCollisionRegion*>(storage_);
    }
    void release();

    // The regions, then the points of all their contours, then each contour's end.
    std::byte* storage_ = nullptr;
    std::size_t size_ = 0;
};

class RegionBoxIndex;

class PreparedCollisionShape {
  public:
    PreparedRegionList regions;
    /// Present for a shape of many regions (`kIndexedRegionCount`), so that queries against it need not visit every
    /// region.
    std::shared_ptr<const RegionBoxIndex> index;
};

/// The shape's shared slot for its collision structures.
struct PreparedSlot {
    base::BuildOnce<PreparedCollisionShape> shape;
};

/// An enclosure of the value at t on the line through (s, a) and (e, b), the fraction clamped to [0, 1].
[[nodiscard]] Interval directed_linear_interpolation(double a, double b, double s, double e, double t);
/// The lower and the upper bound of `directed_linear_interpolation` alone, to the bit.
[[nodiscard]] double directed_linear_interpolation_low(double a, double b, double s, double e, double t);
[[nodiscard]] double directed_linear_interpolation_high(double a, double b, double s, double e, double t);
/// The cross-axis extent of the region's boundary within distance `error` of the line at `position` along the axis.
[[nodiscard]] std::optional<Interval> boundary_neighborhood_extrema(const ContourSet& contours, Axis axis,
                                                                    double position, double error);

[[nodiscard]] std::optional<Interval> add_intervals(Interval a, Interval b);
[[nodiscard]] std::optional<Interval> subtract_intervals(Interval a, Interval b);
[[nodiscard]] std::optional<Interval> multiply_intervals(Interval a, Interval b);
[[nodiscard]] std::optional<Interval> square_interval(Interval a);

}  // namespace stavel_layout::shape
