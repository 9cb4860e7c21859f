// The exact walk of two regions' extents level by level, the innermost loop of the clearance and displacement
// questions. It is a template on what each level is offered to, so that a question whose visitor is known has its
// calls made inline rather than through a virtual function at every level.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/geometry/prepared_collision.h"
#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/scanline.h"

namespace stavel_layout::shape {

/// Walks levels in ascending order, keeping the edges active at each one (lo <= level < hi).
class ActiveEdges {
  public:
    explicit ActiveEdges(const PreparedSweep& sweep) : sweep_(sweep), active_(own_) {}
    /// Keeps the active edges in `storage`, whose earlier contents are dropped, so that a caller can reuse it.
    ActiveEdges(const PreparedSweep& sweep, std::vector<std::uint32_t>& storage) : sweep_(sweep), active_(storage) {
        active_.clear();
    }
    ActiveEdges(const ActiveEdges&) = delete;
    ActiveEdges& operator=(const ActiveEdges&) = delete;

    void advance_to(double level) { advance_active_edges(sweep_, level, position_, active_); }

    void crossings(double level, std::vector<Crossing>& out) const { crossings_at(sweep_, active_, level, out); }
    [[nodiscard, gnu::always_inline]] LevelExtent outermost_extent(double level) const {
        return outermost_active_extent(sweep_, active_, level);
    }

  private:
    const PreparedSweep& sweep_;
    EdgeWalkPosition position_;
    std::vector<std::uint32_t> own_;
    std::vector<std::uint32_t>& active_;
};

/// The working lists of one pair walk.
struct ExtremaWalkLists {
    std::vector<std::uint32_t> active_a;
    std::vector<std::uint32_t> active_b;
    std::vector<Crossing> crossings;
};

/// The lists the thread keeps for pair walks, so that the many small walks of a layout do not each allocate them; a
/// walk started while another is in progress on the thread gets lists of its own.
class BorrowedExtremaWalkLists {
  public:
    BorrowedExtremaWalkLists();
    ~BorrowedExtremaWalkLists();
    BorrowedExtremaWalkLists(const BorrowedExtremaWalkLists&) = delete;
    BorrowedExtremaWalkLists& operator=(const BorrowedExtremaWalkLists&) = delete;
    ExtremaWalkLists& operator*() const { return *borrowed_; }

  private:
    ExtremaWalkLists* borrowed_ = nullptr;
    std::optional<ExtremaWalkLists> fallback_;
};

/// The least start and greatest end of the filled intervals that the crossings at one level make, none where nothing
/// is filled; reorders them.
[[nodiscard]] LevelExtent filled_extremum_past_outermost(std::vector<Crossing>& crossings);

/// The least start and greatest end of the filled intervals of a walk's active edges at the level, listing their
/// crossings into `crossings` where they are listed: a single contour that its outermost crossings decide is read
/// from the edges without listing them. Always inlined into the pair walk, so that the extent stays in registers:
/// returned from a call, its two halves are stored one by one and read back as a pair, and the read waits for both
/// stores to reach memory.
[[gnu::always_inline]] inline LevelExtent active_filled_extremum(const ActiveEdges& active, double level,
                                                                 bool single_contour,
                                                                 std::vector<Crossing>& crossings) {
    if (single_contour) {
        if (const LevelExtent extent = active.outermost_extent(level); extent.found()) {
            return extent;
        }
    }
    active.crossings(level, crossings);
    if (crossings.empty()) {
        return {};
    }
    return filled_extremum_past_outermost(crossings);
}

/// The vertices of a sweep that a walk meets at ascending windows of levels, read through the sweep's lists once.
class VertexWindows {
  public:
    explicit VertexWindows(const PreparedSweep& sweep)
        : levels_(sweep.levels().data()),
          lows_(sweep.level_cross_low().data()),
          highs_(sweep.level_cross_high().data()),
          count_(sweep.levels().size()) {}

    /// Unites the extent [lo, hi] (none where lo > hi) with the cross range of the vertices whose level lies in
    /// [from, to]. Windows must come in ascending order. The ends are two doubles rather than one value, so that the
    /// walk keeps them in registers instead of storing them in halves and reading them back whole.
    void unite_vertices_within(double from, double to, double& lo, double& hi) {
        while (next_ < count_ && levels_[next_] < from) {
            ++next_;
        }
        // A vertex's cross coordinates are finite, so that uniting them with no extent gives them as they are.
        for (std::size_t k = next_; k < count_ && levels_[k] <= to; ++k) {
            lo = std::min(lo, lows_[k]);
            hi = std::max(hi, highs_[k]);
        }
    }

  private:
    const double* levels_;
    const double* lows_;
    const double* highs_;
    std::size_t count_;
    std::size_t next_ = 0;  // the first vertex level not below the last window's start
};

/// `visit_filled_extrema_pairs` for a visitor of a known type: `visitor.may_change(extent_a, level)` tells whether a
/// level could change what it holds, and `visitor.visit(extent_a, level, extent_b)` takes the level's two extents.
template <class Visitor>
void walk_filled_extrema_pairs(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b,
                               std::span<const double> levels, Axis axis, double lo, double hi, double vertex_reach,
                               Visitor& visitor) {
    const bool single_a = a.single_contour();
    const bool single_b = b.single_contour();
    const BorrowedExtremaWalkLists borrowed;
    ExtremaWalkLists& lists = *borrowed;
    const PreparedSweep& sweep_a = a.sweep(axis);
    const PreparedSweep& sweep_b = b.sweep(axis);
    ActiveEdges active_a(sweep_a, lists.active_a);
    ActiveEdges active_b(sweep_b, lists.active_b);
    std::vector<Crossing>& crossings = lists.crossings;
    VertexWindows vertices_a(sweep_a);
    VertexWindows vertices_b(sweep_b);
    for (const double level : levels) {
        // A walk keeps its active edges in the order of `order` however many levels it passes over, so the second
        // walk is moved on only to the levels where its crossings are asked for.
        active_a.advance_to(level);
        // A sliver of ink 1e-9 or less across, such as the first stretch of a sharp tip, has no filled interval, so
        // the vertices the level lies next to count as ink there: else a tip at a vertex level would be passed over.
        const double from = max_as_fmax(lo, level - vertex_reach);
        const double to = min_as_fmin(hi, level + vertex_reach);
        const LevelExtent crossed_a = active_filled_extremum(active_a, level, single_a, crossings);
        double a_lo = crossed_a.lo;
        double a_hi = crossed_a.hi;
        vertices_a.unite_vertices_within(from, to, a_lo, a_hi);
        if (!(a_lo <= a_hi) || !visitor.may_change({a_lo, a_hi}, level)) {
            continue;
        }
        active_b.advance_to(level);
        const LevelExtent crossed_b = active_filled_extremum(active_b, level, single_b, crossings);
        double b_lo = crossed_b.lo;
        double b_hi = crossed_b.hi;
        vertices_b.unite_vertices_within(from, to, b_lo, b_hi);
        if (b_lo <= b_hi) {
            visitor.visit({a_lo, a_hi}, level, {b_lo, b_hi});
        }
    }
}

}  // namespace stavel_layout::shape
