// Reduces the clearance between two collision regions to one-dimensional problems: the levels at which to compare
// them, and each region's extent across the level line there, exactly or as a certified enclosure.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "stavel/layout/geometry/extrema_pair_walk.h"
#include "stavel/layout/geometry/prepared_collision.h"
#include "stavel/layout/geometry/scanline.h"
#include "stavel/layout/geometry/upright_rectangles.h"

namespace stavel_layout::shape {

/// How far inside each end of a gap between vertex levels the extents of two exact regions are sampled.
inline constexpr double kClearanceLevelInset = 8e-9;

/// How far from a sample a vertex still counts as ink there: the sample's own vertex level, whatever the rounding of
/// the inset.
inline constexpr double kClearanceVertexReach = kClearanceLevelInset + kTolerance;

/// The levels at which two exact regions are compared: each gap between consecutive vertex levels in [lo, hi] is
/// sampled `kClearanceLevelInset` inside both of its ends.
[[nodiscard]] std::vector<double> clearance_sweep_levels(const PreparedCollisionRegion& a,
                                                         const PreparedCollisionRegion& b, Axis axis, double lo,
                                                         double hi);

/// `clearance_sweep_levels` in a list the thread keeps for the walk that reads them, as the walk's own lists are; a
/// walk started inside another's gets a list of its own.
class ExactClearanceLevels {
  public:
    ExactClearanceLevels(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, Axis axis, double lo,
                         double hi);
    /// The same from the two regions' vertex levels along the axis (each ascending, each bit pattern once).
    ExactClearanceLevels(std::span<const double> levels_a, std::span<const double> levels_b, double lo, double hi);
    ~ExactClearanceLevels();
    ExactClearanceLevels(const ExactClearanceLevels&) = delete;
    ExactClearanceLevels& operator=(const ExactClearanceLevels&) = delete;
    [[nodiscard]] std::span<const double> levels() const { return *levels_; }

  private:
    std::vector<double>* levels_ = nullptr;
    std::optional<std::vector<double>> own_;
};

/// The increasing merge of two sorted level lists and the two band ends, each value given out once, none above hi.
class MergedClearanceLevels {
  public:
    MergedClearanceLevels(std::span<const double> a, std::span<const double> b, double lo, double hi);
    [[nodiscard]] std::optional<double> next();

  private:
    std::span<const double> a_;
    std::span<const double> b_;
    std::size_t a_pos_ = 0;
    std::size_t b_pos_ = 0;
    double lo_;
    double hi_;
    int band_pos_ = 0;
    std::optional<double> last_;
};

/// One region's extent across the axis at non-decreasing levels: from its sweep by the nonzero winding rule, or from
/// its neighbourhood envelope by certified interpolation.
class ClearanceExtremaCursor {
  public:
    [[nodiscard]] static ClearanceExtremaCursor over_sweep(const PreparedCollisionRegion& region, Axis axis);
    [[nodiscard]] static ClearanceExtremaCursor over_neighborhood(const PreparedCollisionRegion& region, Axis axis);
    [[nodiscard]] std::optional<Interval> extrema(double level);

  private:
    /// The active edges and the crossings of a walk over a sweep.
    struct WalkLists {
        std::vector<std::uint32_t> active;
        std::vector<Crossing> crossings;
    };
    /// Walk lists that the thread lends a cursor and takes back, emptied, when the cursor goes: the many cursors of a
    /// layout's questions reuse the room of those before them instead of growing lists of their own.
    class LentWalkLists {
      public:
        LentWalkLists();
        LentWalkLists(LentWalkLists&& other) noexcept = default;
        LentWalkLists& operator=(LentWalkLists&& other) noexcept;
        ~LentWalkLists();
        WalkLists& operator*() const { return *lists_; }

      private:
        void give_back() noexcept;
        std::unique_ptr<WalkLists> lists_;
    };
    struct SweepState {
        const PreparedCollisionRegion* region;
        const PreparedSweep* sweep;
        EdgeWalkPosition position;
        LentWalkLists lists;
        std::size_t vertex = 0;  ///< the first vertex level not below the last level read
    };
    struct NeighborhoodState {
        const NeighborhoodEnvelope* envelope;
        std::size_t span = 0;
        std::size_t after = 0;  ///< the first knot above the last level read
    };
    explicit ClearanceExtremaCursor(std::variant<SweepState, NeighborhoodState> state) : state_(std::move(state)) {}
    std::optional<Interval> sweep_extrema(SweepState& state, double level);
    static std::optional<Interval> neighborhood_extrema(NeighborhoodState& state, double level);

    std::variant<SweepState, NeighborhoodState> state_;
};

/// Bounds every extent of the region that `visit_clearance_extrema_pairs` can give at levels in [lo, hi], read from
/// its sweep when `error` is 0 and from its neighbourhood envelope otherwise, and widened beyond what rounding can
/// reach; absent when no extent can be given there.
[[nodiscard]] std::optional<Interval> clearance_extent_bound(const PreparedCollisionRegion& region, Axis axis,
                                                             double lo, double hi, double error);

/// Bounds every extent of a region with an approximation error that `clearance_extent_bound` bounds from its
/// neighbourhood envelope, read from the region's exact sweep instead, so that a query it settles builds no envelope;
/// looser by the error on each side of the band. Absent for a region of several contours, where only the envelope can
/// tell.
[[nodiscard]] std::optional<Interval> clearance_extent_outer_bound(const PreparedCollisionRegion& region, Axis axis,
                                                                   double lo, double hi);

/// The extents of both regions at every level of the band [lo, hi] where both have ink, by plain sampling when both
/// errors are 0 and through the envelopes otherwise.
class ClearanceVisitor {
  public:
    virtual ~ClearanceVisitor() = default;
    virtual void visit(Interval a, double level, Interval b) = 0;
    /// Whether the level, where the first region has extent `a`, could change what the visitor holds; a walk works
    /// out the second region's extent there, and visits, only when it could.
    [[nodiscard]] virtual bool may_change(Interval /*a*/, double /*level*/) { return true; }
};
void visit_clearance_extrema_pairs(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, Axis axis,
                                   double lo, double hi, double error_a, double error_b, ClearanceVisitor& visitor);

/// The exact walk of `visit_clearance_extrema_pairs` for a visitor of a known type. An upright rectangle is read from
/// its box and its two ends, as its sweep would give them, so that its sweep is not built: staff lines' bands, stems,
/// ledger lines and barlines meet most other ink.
template <class Visitor>
void walk_exact_clearance_pairs(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, Axis axis,
                                double lo, double hi, Visitor& visitor) {
    const auto rectangle_a = swept_rectangle(a, axis);
    const auto rectangle_b = swept_rectangle(b, axis);
    if (!rectangle_a && !rectangle_b) {
        const ExactClearanceLevels levels(a, b, axis, lo, hi);
        walk_filled_extrema_pairs(a, b, levels.levels(), axis, lo, hi, kClearanceVertexReach, visitor);
        return;
    }
    const auto levels_of = [axis](const PreparedCollisionRegion& region,
                                  const std::optional<SweptRectangle>& rectangle) {
        return rectangle ? std::span<const double>(rectangle->ends) : region.sweep(axis).levels();
    };
    const ExactClearanceLevels levels(levels_of(a, rectangle_a), levels_of(b, rectangle_b), lo, hi);
    const BorrowedExtremaWalkLists borrowed;
    ExtremaWalkLists& lists = *borrowed;
    const auto walk = [&](auto& extents_a, auto& extents_b) {
        walk_extent_pairs(extents_a, extents_b, levels.levels(), lo, hi, kClearanceVertexReach, lists.crossings,
                          visitor);
    };
    if (rectangle_a && rectangle_b) {
        RectangleExtents extents_a(*rectangle_a);
        RectangleExtents extents_b(*rectangle_b);
        walk(extents_a, extents_b);
    } else if (rectangle_a) {
        RectangleExtents extents_a(*rectangle_a);
        SweptExtents extents_b(b, axis, lists.active_b);
        walk(extents_a, extents_b);
    } else {
        SweptExtents extents_a(a, axis, lists.active_a);
        RectangleExtents extents_b(*rectangle_b);
        walk(extents_a, extents_b);
    }
}

/// `visit_clearance_extrema_pairs` for a visitor of a known type, a `ClearanceVisitor` whose calls the exact walk,
/// where nearly all of a question's time goes, then makes inline: declared `final`, its `visit` and `may_change` need
/// no virtual call.
template <class Visitor>
void visit_clearance_extrema_pairs_inline(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, Axis axis,
                                          double lo, double hi, double error_a, double error_b, Visitor& visitor) {
    if (error_a == 0.0 && error_b == 0.0) {
        walk_exact_clearance_pairs(a, b, axis, lo, hi, visitor);
        return;
    }
    visit_clearance_extrema_pairs(a, b, axis, lo, hi, error_a, error_b, static_cast<ClearanceVisitor&>(visitor));
}

template <class Visit>
void visit_clearance_extrema_pairs(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, Axis axis,
                                   double lo, double hi, double error_a, double error_b, Visit&& visit) {
    struct Adapter final : ClearanceVisitor {
        explicit Adapter(Visit& f) : f(f) {}
        void visit(Interval x, double level, Interval y) override { f(x, level, y); }
        Visit& f;
    } adapter(visit);
    visit_clearance_extrema_pairs_inline(a, b, axis, lo, hi, error_a, error_b, adapter);
}

}  // namespace stavel_layout::shape
