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
#include "stavel/layout/geometry/upright_rectangles.h"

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

/// One region's extents at the ascending levels of a pair walk, read from its sweep along the axis.
class SweptExtents {
  public:
    /// Keeps the active edges in `active`, whose earlier contents are dropped.
    SweptExtents(const PreparedCollisionRegion& region, Axis axis, std::vector<std::uint32_t>& active)
        : SweptExtents(region.sweep(axis), region.single_contour(), active) {}

    /// The filled extent of the level, the vertices whose level lies in [from, to] counted as ink there. A walk keeps
    /// its active edges in the order of `order` however many levels it passes over, so a region is moved on only to
    /// the levels where its extent is asked for.
    [[nodiscard, gnu::always_inline]] LevelExtent at(double level, double from, double to,
                                                     std::vector<Crossing>& crossings) {
        active_.advance_to(level);
        const LevelExtent crossed = active_filled_extremum(active_, level, single_contour_, crossings);
        double lo = crossed.lo;
        double hi = crossed.hi;
        vertices_.unite_vertices_within(from, to, lo, hi);
        return {lo, hi};
    }

  private:
    SweptExtents(const PreparedSweep& sweep, bool single_contour, std::vector<std::uint32_t>& active)
        : single_contour_(single_contour), active_(sweep, active), vertices_(sweep) {}

    bool single_contour_;
    ActiveEdges active_;
    VertexWindows vertices_;
};

/// An upright rectangle's extents at the ascending levels of a pair walk, as `SweptExtents` reads them from its sweep:
/// the box across the axis where its two sides along the axis are active (from its first level up to, not at, its
/// last) or one of its corners lies in the window of vertices, none elsewhere.
class RectangleExtents {
  public:
    explicit RectangleExtents(const SweptRectangle& rectangle) : rectangle_(rectangle) {}

    [[nodiscard, gnu::always_inline]] LevelExtent at(double level, double from, double to,
                                                     std::vector<Crossing>& /*crossings*/) const {
        const auto [start, end] = rectangle_.ends;
        const auto in_window = [&](double corner) { return corner >= from && corner <= to; };
        if ((start <= level && level < end) || in_window(start) || in_window(end)) {
            return {rectangle_.across.lo, rectangle_.across.hi};
        }
        return {};
    }

  private:
    SweptRectangle rectangle_;
};

/// Offers the visitor the two regions' extents at each level: `visitor.may_change(extent_a, level)` tells whether a
/// level could change what it holds, and `visitor.visit(extent_a, level, extent_b)` takes the level's two extents.
/// A sliver of ink 1e-9 or less across, such as the first stretch of a sharp tip, has no filled interval, so the
/// vertices within `vertex_reach` of a level (inside the band [lo, hi]) count as ink there: else a tip at a vertex
/// level would be passed over.
template <class ExtentsA, class ExtentsB, class Visitor>
void walk_extent_pairs(ExtentsA& a, ExtentsB& b, std::span<const double> levels, double lo, double hi,
                       double vertex_reach, std::vector<Crossing>& crossings, Visitor& visitor) {
    for (const double level : levels) {
        const double from = max_as_fmax(lo, level - vertex_reach);
        const double to = min_as_fmin(hi, level + vertex_reach);
        const LevelExtent extent_a = a.at(level, from, to, crossings);
        if (!(extent_a.lo <= extent_a.hi) || !visitor.may_change({extent_a.lo, extent_a.hi}, level)) {
            continue;
        }
        const LevelExtent extent_b = b.at(level, from, to, crossings);
        if (extent_b.lo <= extent_b.hi) {
            visitor.visit({extent_a.lo, extent_a.hi}, level, {extent_b.lo, extent_b.hi});
        }
    }
}

/// Walks the ascending levels over both regions' sweeps together and offers the visitor each level where both have
/// ink, the second region's extent not worked out where the first has none (see `walk_extent_pairs`).
template <class Visitor>
void walk_filled_extrema_pairs(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b,
                               std::span<const double> levels, Axis axis, double lo, double hi, double vertex_reach,
                               Visitor& visitor) {
    const BorrowedExtremaWalkLists borrowed;
    ExtremaWalkLists& lists = *borrowed;
    SweptExtents extents_a(a, axis, lists.active_a);
    SweptExtents extents_b(b, axis, lists.active_b);
    walk_extent_pairs(extents_a, extents_b, levels, lo, hi, vertex_reach, lists.crossings, visitor);
}

}  // namespace stavel_layout::shape
