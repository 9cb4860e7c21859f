// Displacement queries: how far one shape must move in a direction so that no ink of it comes closer than the
// clearance to the other's. Answers err toward moving too far: both approximation errors join the clearance and every
// rounding that could shrink an answer is directed upward.
#include "stavel/layout/geometry/displacement.h"
#include "base/checked.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/geometry/clearance_levels.h"
#include "stavel/layout/geometry/displacement_floor.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/region_index.h"
#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/scanline.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/geometry/upright_rectangles.h"

namespace stavel_layout::shape {
namespace {

constexpr double kEpsilon = kTolerance;
// A candidate this far below the best held is more than a merge's tolerance below it, after any rounding, so
// offering it would change nothing.
constexpr double kPassOverMargin = 4.0 * kEpsilon;

// The relative widening of a bound read from region boxes (as of a crossing range).
constexpr double kBoxReachSlack = 1e-9;

/// Whether a pair whose every candidate is at most `reach` could change what the merge holds.
bool may_beat(double reach, const std::optional<ShapeDisplacement>& held) {
    return !held || !(reach < held->distance - kPassOverMargin);
}

/// Whether a pair of regions without approximation error could change what the merge holds, judged from the
/// distance of their boxes alone: their extents come from their own edges, and a crossing strays outside its
/// edge's ends only by rounding, far less than the slack. Regions with an error read widened envelopes and are
/// always walked.
bool boxes_may_beat(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, MoveDirection direction,
                    double box_distance, double error_a, double error_b, const std::optional<ShapeDisplacement>& held) {
    if (!held || error_a != 0.0 || error_b != 0.0) {
        return true;
    }
    const Bounds& ab = a.bounds();
    const Bounds& bb = b.bounds();
    const double magnitude = is_vertical(direction)
                                 ? max_as_fmax(max_as_fmax(std::fabs(ab.min_y), std::fabs(ab.max_y)),
                                               max_as_fmax(std::fabs(bb.min_y), std::fabs(bb.max_y)))
                                 : max_as_fmax(max_as_fmax(std::fabs(ab.min_x), std::fabs(ab.max_x)),
                                               max_as_fmax(std::fabs(bb.min_x), std::fabs(bb.max_x)));
    return may_beat(box_distance + kBoxReachSlack * (1.0 + magnitude), held);
}

// `total_less` handed to the algorithms as an object rather than a function pointer, so that they inline it.
constexpr auto kTotalLess = [](double a, double b) { return total_less(a, b); };

bool valid_clearance(double c) {
    return std::isfinite(c) && !(c < 0.0);
}

bool point_less(Point a, Point b) {
    const auto order = base::total_order(a.x, b.x);
    return order != 0 ? order < 0 : total_less(a.y, b.y);
}

/// Whether a region pair can collide under a move along the direction: their ranges across the motion overlap.
bool overlaps_across_motion(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, MoveDirection direction,
                            double allowance) {
    const Bounds& ab = a.bounds();
    const Bounds& bb = b.bounds();
    if (is_vertical(direction)) {
        return bounds_overlap_y_with_error(ab.min_x, ab.max_x, bb.min_x, bb.max_x, allowance);
    }
    return bounds_overlap_y_with_error(ab.min_y, ab.max_y, bb.min_y, bb.max_y, allowance);
}

// The filters of indexed walks are widened by this much relative to their bounds, far beyond any rounding of the
// gates they stand for, so that they never leave out a pair a gate would let through.
constexpr double kFilterSlack = 1e-9;
// The best displacement held may shrink by up to the merge tolerance each time it is replaced by a near-equal
// candidate with a smaller contact; a filter made from the best held allows this much of such drift, and a walk
// that drifts further is walked again in full.
constexpr double kDriftAllowance = 1e-7;

double loosened_up(double v) {
    return v + kFilterSlack * (1.0 + std::fabs(v));
}
double loosened_down(double v) {
    return v - kFilterSlack * (1.0 + std::fabs(v));
}

/// Obstacle boxes that meet the moving box across the motion, both widened by `allowance`
/// (`overlaps_across_motion`).
void keep_across_motion(RegionBoxFilter& filter, const Bounds& moving, MoveDirection direction, double allowance) {
    RegionBoxFilter::Side& side = is_vertical(direction) ? filter.x : filter.y;
    const double lo = is_vertical(direction) ? moving.min_x : moving.min_y;
    const double hi = is_vertical(direction) ? moving.max_x : moving.max_y;
    side.max_at_least = std::max(side.max_at_least, loosened_down(lo - allowance));
    side.min_at_most = std::min(side.min_at_most, loosened_up(hi + allowance));
}

/// Obstacle boxes whose box distance along the motion (`directional_bounds_distance_up` with the clearance `reach`)
/// can exceed 0. `terms` is the size of the values `reach` was worked out from, which sets how far its rounding may
/// reach even when they cancel.
void keep_along_motion(RegionBoxFilter& filter, const Bounds& moving, MoveDirection direction, double reach,
                       double terms) {
    const auto loosened = [&](double edge, double sign) {
        const double bound = edge + sign * reach;
        return bound + sign * kFilterSlack * (1.0 + std::fabs(edge) + std::fabs(bound) + terms);
    };
    switch (direction) {
        case MoveDirection::Left:
            filter.x.min_at_most = std::min(filter.x.min_at_most, loosened(moving.max_x, 1.0));
            break;
        case MoveDirection::Right:
            filter.x.max_at_least = std::max(filter.x.max_at_least, loosened(moving.min_x, -1.0));
            break;
        case MoveDirection::Up:
            filter.y.min_at_most = std::min(filter.y.min_at_most, loosened(moving.max_y, 1.0));
            break;
        case MoveDirection::Down:
            filter.y.max_at_least = std::max(filter.y.max_at_least, loosened(moving.min_y, -1.0));
            break;
    }
}

/// The largest slack `boxes_may_beat` adds to a pair's box distance for two shapes with these bounds.
double largest_box_reach_slack(const Bounds& a, const Bounds& b, MoveDirection direction) {
    const double magnitude =
        is_vertical(direction)
            ? std::max({std::fabs(a.min_y), std::fabs(a.max_y), std::fabs(b.min_y), std::fabs(b.max_y)})
            : std::max({std::fabs(a.min_x), std::fabs(a.max_x), std::fabs(b.min_x), std::fabs(b.max_x)});
    return kBoxReachSlack * (1.0 + magnitude);
}

/// One displacement query walked pair by pair: its gates, and the filter of the obstacle regions they can let
/// through for one moving region.
struct DirectionalPairs {
    MoveDirection direction;
    double effective;  // the clearance with both errors
    double allowance;  // both errors
    bool rounded;
    double error_a;
    double error_b;
    double reach_slack;  // `largest_box_reach_slack` of the two shapes

    /// Whether the pair passes the gates before its displacement is worked out, with `held` the best so far.
    [[nodiscard]] bool worth_measuring(const PreparedCollisionRegion& ra, const PreparedCollisionRegion& rb,
                                       const std::optional<ShapeDisplacement>& held) const {
        const double box = directional_bounds_distance_up(ra.bounds(), rb.bounds(), direction, rounded, effective);
        return box > kEpsilon && overlaps_across_motion(ra, rb, direction, allowance) &&
               boxes_may_beat(ra, rb, direction, box, error_a, error_b, held);
    }

    /// The filter for `ra` given `held`: the static gates always; the merge's gate when it applies, less the drift.
    [[nodiscard]] RegionBoxFilter filter(const PreparedCollisionRegion& ra,
                                         const std::optional<ShapeDisplacement>& held) const {
        RegionBoxFilter f;
        keep_across_motion(f, ra.bounds(), direction, allowance);
        keep_along_motion(f, ra.bounds(), direction, effective, std::fabs(effective));
        if (held && error_a == 0.0 && error_b == 0.0) {
            const double floor = held->distance - kPassOverMargin - kDriftAllowance * (1.0 + std::fabs(held->distance));
            keep_along_motion(f, ra.bounds(), direction, effective + reach_slack - floor,
                              std::fabs(effective) + reach_slack + std::fabs(floor));
        }
        return f;
    }
};

/// Whether the best held fell further below what it was when a filter was made than the filter allows.
bool drifted(const DisplacementMerge& now, const DisplacementMerge& at_filter) {
    const auto& then = at_filter.best();
    const auto& best = now.best();
    return then && best && best->distance < then->distance - kDriftAllowance * (1.0 + std::fabs(then->distance));
}

/// The band along the level axis where both regions may have ink, each widened by its own error.
std::pair<double, double> common_band(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, Axis axis,
                                      double error_a, double error_b) {
    const Bounds& ab = a.bounds();
    const Bounds& bb = b.bounds();
    const bool x = axis == Axis::X;
    const double lo = max_as_fmax(difference_down(x ? ab.min_x : ab.min_y, error_a),
                                  difference_down(x ? bb.min_x : bb.min_y, error_b));
    const double hi = min_as_fmin(sum_up(error_a, x ? ab.max_x : ab.max_y), sum_up(error_b, x ? bb.max_x : bb.max_y));
    return {lo, hi};
}

/// Whether a move along the direction goes toward smaller coordinates, so that the moving region's far side is its
/// upper end and the obstacle's facing side its lower one.
constexpr bool moves_toward_less(MoveDirection direction) {
    return direction == MoveDirection::Left || direction == MoveDirection::Up;
}

/// The distance of `level_candidate` alone: the walks weigh a level by it before they have the obstacle's extent.
inline double level_reach(MoveDirection direction, Interval moving, Interval obstacle, double effective_clearance,
                          bool rounded) {
    const bool toward_less = moves_toward_less(direction);
    const double far = toward_less ? moving.hi : obstacle.hi;
    const double near = toward_less ? obstacle.lo : moving.lo;
    const double gap = rounded ? difference_up(far, near) : far - near;
    return rounded ? sum_up(effective_clearance, gap) : gap + effective_clearance;
}

/// The candidate displacement of the moving region at one level, from the two extents there; inlined into the walks,
/// which offer one at nearly every level.
[[gnu::always_inline]] inline ShapeDisplacement level_candidate(MoveDirection direction, Interval moving, double level,
                                                                Interval obstacle, double effective_clearance,
                                                                bool rounded) {
    const double contact =
        moves_toward_less(direction) ? (obstacle.lo + moving.hi) * 0.5 : (obstacle.hi + moving.lo) * 0.5;
    const Point at = is_vertical(direction) ? Point{level, contact} : Point{contact, level};
    return {at, level_reach(direction, moving, obstacle, effective_clearance, rounded)};
}

/// The displacement beyond which a query's caller has no use for the exact answer. The merge may replace what it
/// holds by a near-equal candidate that lies up to its tolerance lower, so a held displacement counts as beyond the
/// limit only once it lies this far above it: the answer of the full walk would then still lie above the limit.
struct DisplacementLimit {
    std::optional<double> distance;

    [[nodiscard]] bool passed(const std::optional<ShapeDisplacement>& held) const {
        return distance && held && held->distance > *distance + kDriftAllowance * (1.0 + std::fabs(*distance));
    }
};

/// Offers the candidate of every level to one merge. Given a bound on the obstacle's extents in the band, it also
/// tells the walk where even the obstacle's outermost ink could not bring a candidate near the best one so far: the
/// merge would keep its best there, so the obstacle's extent need not be worked out.
class DisplacementVisitor final : public ClearanceVisitor {
  public:
    /// `below`: candidates under it cannot change what the query's merge will hold once the pair is offered (see
    /// `pair_pass_over_floor`).
    DisplacementVisitor(MoveDirection direction, double effective_clearance, bool rounded, Interval obstacle_bound,
                        const DisplacementLimit& limit, std::optional<double> below)
        : direction_(direction),
          clearance_(effective_clearance),
          rounded_(rounded),
          obstacle_bound_(obstacle_bound),
          limit_(limit),
          below_(below) {}

    // Inlined into the exact walk, which asks them at every level.
    [[gnu::always_inline]] void visit(Interval moving, double level, Interval obstacle) override {
        merge_.offer(level_candidate(direction_, moving, level, obstacle, clearance_, rounded_));
    }
    [[gnu::always_inline]] bool may_change(Interval moving, double /*level*/) override {
        const auto& best = merge_.best();
        if (!best && !below_) {
            return true;
        }
        if (limit_.passed(best)) {
            return false;
        }
        const double reach = level_reach(direction_, moving, obstacle_bound_, clearance_, rounded_);
        return !((below_ && reach < *below_) || (best && reach < best->distance - kPassOverMargin));
    }
    [[nodiscard]] const std::optional<ShapeDisplacement>& best() const { return merge_.best(); }

  private:
    MoveDirection direction_;
    double clearance_;
    bool rounded_;
    Interval obstacle_bound_;
    DisplacementLimit limit_;
    std::optional<double> below_;
    DisplacementMerge merge_;
};

/// The value below which the candidates of an exact pair walk may be passed over, given `held`, what the query's merge
/// holds before the pair is offered. A pair whose best lies more than the merge's tolerance below `held` leaves the
/// merge as it is, whatever its walk ends with. Else its best lies at least `held` less that tolerance, and since an
/// offer moves what the pair's own merge holds down by at most the tolerance, a candidate further below its best
/// than the tolerance once for every level of the walk and three times more can never be near what the merge holds
/// when it is offered, nor set off offers that are: passing over it leaves the pair's best the same to the bit. A walk
/// samples at most two levels for each vertex of the two regions and each end of the band.
std::optional<double> pair_pass_over_floor(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b,
                                           const std::optional<ShapeDisplacement>& held) {
    if (!held) {
        return std::nullopt;
    }
    std::size_t vertices = 0;
    for (const auto* region : {&a, &b}) {
        for (const auto& contour : region->contours()) {
            vertices += contour.size();
        }
    }
    const double levels = 2.0 * static_cast<double>(vertices + 1);
    return held->distance - (levels + 4.0) * kEpsilon;
}

/// Bounds on both regions' extents in the band and on every candidate displacement there.
struct BandBounds {
    Interval moving;
    Interval obstacle;
    double reach = 0.0;
};

/// A bound of a region's extents in the band, and whether it is looser than the one its walk reads.
struct ExtentBound {
    std::optional<Interval> extent;
    bool outer = false;
};

/// The bound that `band_needing_move` reads first: for a region with an error, the envelope's own is costly to
/// build, so the looser one from the region's sweep comes first where there is one.
ExtentBound first_extent_bound(const PreparedCollisionRegion& region, Axis axis, double lo, double hi, double error) {
    if (error != 0.0) {
        if (auto outer = clearance_extent_outer_bound(region, axis, lo, hi)) {
            return {outer, true};
        }
    }
    return {clearance_extent_bound(region, axis, lo, hi, error), false};
}

/// Whether `keeps_clear(piece_lo, piece_hi)` holds for every part of the band [lo, hi], the band cut at the vertex
/// levels of both regions and halved at them until each half keeps clear or is a piece between two neighbouring
/// levels that does not: bounds read over a short piece are far tighter than over the whole band where the regions'
/// outlines slope, and a half that does not keep clear leads to the piece that does not within a few halvings.
template <class KeepsClear>
bool band_keeps_clear_by_halves(const PreparedCollisionRegion& a, const PreparedCollisionRegion& b, Axis axis,
                                double lo, double hi, KeepsClear&& keeps_clear) {
    const auto inside = [&](std::span<const double> levels) {
        const auto first = std::ranges::upper_bound(levels, lo, kTotalLess);
        const auto last = std::ranges::lower_bound(levels, hi, kTotalLess);
        return std::span<const double>(first, std::max(first, last));
    };
    const auto from_a = inside(a.sweep(axis).levels());
    const auto from_b = inside(b.sweep(axis).levels());
    thread_local std::vector<double> cuts;
    cuts.clear();
    cuts.reserve(from_a.size() + from_b.size() + 2);
    cuts.push_back(lo);
    std::ranges::merge(from_a, from_b, std::back_inserter(cuts), kTotalLess);
    cuts.push_back(hi);
    const auto halves_keep_clear = [&](const auto& self, std::size_t first, std::size_t last) -> bool {
        if (last - first < 2) {
            return false;
        }
        const std::size_t middle = first + (last - first) / 2;
        const auto part_keeps_clear = [&](std::size_t from, std::size_t to) {
            return keeps_clear(cuts[from], cuts[to]) || self(self, from, to);
        };
        return part_keeps_clear(first, middle) && part_keeps_clear(middle, last);
    };
    return halves_keep_clear(halves_keep_clear, 0, cuts.size() - 1);
}

/// The bounds of the band, when the walk of the band could find a level where the moving region comes closer than
/// the clearance in the direction and could change `held`, the best of the pairs before it; absent when even the
/// outermost extents keep clear, since `level_candidate` on extents at least as far out as any level's bounds every
/// candidate. A looser bound that keeps clear settles the band as well; one that does not gives way to the
/// envelope's own.
std::optional<BandBounds> band_needing_move(const PreparedCollisionRegion& moving,
                                            const PreparedCollisionRegion& obstacle, MoveDirection direction, Axis axis,
                                            double lo, double hi, double effective_clearance, double error_moving,
                                            double error_obstacle, const std::optional<ShapeDisplacement>& held) {
    const bool rounded = max_as_fmax(error_moving, error_obstacle) > 0.0;
    const auto needs_move = [&](const ExtentBound& m, const ExtentBound& o) -> std::optional<BandBounds> {
        if (!m.extent || !o.extent) {
            return std::nullopt;
        }
        const double reach = level_reach(direction, *m.extent, *o.extent, effective_clearance, rounded);
        if (reach <= kEpsilon || !may_beat(reach, held)) {
            return std::nullopt;
        }
        return BandBounds{*m.extent, *o.extent, reach};
    };
    ExtentBound m = first_extent_bound(moving, axis, lo, hi, error_moving);
    ExtentBound o = first_extent_bound(obstacle, axis, lo, hi, error_obstacle);
    const auto bounds = needs_move(m, o);
    if (!bounds || (!m.outer && !o.outer)) {
        return bounds;
    }
    const auto piece_keeps_clear = [&](double piece_lo, double piece_hi) {
        const ExtentBound pm = first_extent_bound(moving, axis, piece_lo, piece_hi, error_moving);
        const ExtentBound po = first_extent_bound(obstacle, axis, piece_lo, piece_hi, error_obstacle);
        return pm.extent && po.extent && !needs_move(pm, po);
    };
    if (band_keeps_clear_by_halves(moving, obstacle, axis, lo, hi, piece_keeps_clear)) {
        return std::nullopt;
    }
    if (m.outer) {
        m = {clearance_extent_bound(moving, axis, lo, hi, error_moving), false};
    }
    if (o.outer) {
        o = {clearance_extent_bound(obstacle, axis, lo, hi, error_obstacle), false};
    }
    return needs_move(m, o);
}

/// The candidate at the middle of the band, which bounds from below what the walk of the band finds: between two
/// levels the walk samples, each extent is the outermost of straight edges (or a straight span of an envelope), so
/// the candidate there lies no higher than at one of the sampled levels around it.
std::optional<ShapeDisplacement> middle_candidate(const PreparedCollisionRegion& ra, const PreparedCollisionRegion& rb,
                                                  MoveDirection direction, Axis axis, double lo, double hi,
                                                  double effective_clearance, double error_a, double error_b) {
    const double level = lo + (hi - lo) * 0.5;
    const auto extent = [&](const PreparedCollisionRegion& region, double error) {
        if (error == 0.0) {
            if (const auto rectangle = swept_rectangle(region, axis)) {
                return rectangle->extent_at(level);
            }
        }
        auto cursor = error != 0.0 ? ClearanceExtremaCursor::over_neighborhood(region, axis)
                                   : ClearanceExtremaCursor::over_sweep(region, axis);
        return cursor.extrema(level);
    };
    const auto a = extent(ra, error_a);
    if (!a) {
        return std::nullopt;
    }
    const auto b = extent(rb, error_b);
    if (!b) {
        return std::nullopt;
    }
    return level_candidate(direction, *a, level, *b, effective_clearance, max_as_fmax(error_a, error_b) > 0.0);
}

// A band of two upright rectangles at least this wide holds no vertex level but its ends, so that the walk samples it
// first `kClearanceLevelInset` above its lower end.
constexpr double kShortestRectangleBand = 1e-7;

/// The boxes across the axis of two exact regions that are both upright rectangles, with a band of at least
/// `kShortestRectangleBand` between `lo` and `hi`.
std::optional<std::pair<Interval, Interval>> upright_rectangle_boxes(const PreparedCollisionRegion& a,
                                                                     const PreparedCollisionRegion& b, Axis axis,
                                                                     double lo, double hi, double error_a,
                                                                     double error_b) {
    if (error_a != 0.0 || error_b != 0.0 || !(hi - lo > kShortestRectangleBand)) {
        return std::nullopt;
    }
    const auto across_a = upright_rectangle_across(a, axis);
    const auto across_b = across_a ? upright_rectangle_across(b, axis) : std::nullopt;
    if (!across_b) {
        return std::nullopt;
    }
    return std::pair{*across_a, *across_b};
}

/// The displacement of one region pair; absent as well when it could not change `held`, the best of the pairs
/// before it. Under a limit, a pair whose middle candidate passes it gives that candidate instead of its walk.
std::optional<ShapeDisplacement> region_displacement(const PreparedCollisionRegion& ra,
                                                     const PreparedCollisionRegion& rb, MoveDirection direction,
                                                     double effective_clearance, double error_a, double error_b,
                                                     const std::optional<ShapeDisplacement>& held = std::nullopt,
                                                     const DisplacementLimit& limit = {}) {
    const bool rounded = max_as_fmax(error_a, error_b) > 0.0;
    const Axis axis = is_vertical(direction) ? Axis::X : Axis::Y;
    const auto [lo, hi] = common_band(ra, rb, axis, error_a, error_b);
    if (hi - lo <= kEpsilon) {
        return std::nullopt;
    }
    if (const auto boxes = upright_rectangle_boxes(ra, rb, axis, lo, hi, error_a, error_b)) {
        // The walk reads both boxes at every level of the band, so its first level gives the answer: the later ones
        // tie with it and lie further along. Where the walk would pass over the pair, the answer cannot change what
        // the merge holds either, and past a limit it is passed as the candidate at the band's middle would be.
        const double first_level = lo + std::min(hi - lo, kClearanceLevelInset);
        const ShapeDisplacement found =
            level_candidate(direction, boxes->first, first_level, boxes->second, effective_clearance, rounded);
        return found.distance > kEpsilon ? std::optional(found) : std::nullopt;
    }
    const auto bounds = band_needing_move(ra, rb, direction, axis, lo, hi, effective_clearance, error_a, error_b, held);
    if (!bounds) {
        return std::nullopt;
    }
    if (limit.distance) {
        const auto middle = middle_candidate(ra, rb, direction, axis, lo, hi, effective_clearance, error_a, error_b);
        if (limit.passed(middle)) {
            return middle;
        }
    }
    DisplacementVisitor visitor(direction, effective_clearance, rounded, bounds->obstacle, limit,
                                rounded ? std::nullopt : pair_pass_over_floor(ra, rb, held));
    visit_clearance_extrema_pairs_inline(ra, rb, axis, lo, hi, error_a, error_b, visitor);
    if (visitor.best() && visitor.best()->distance > kEpsilon) {
        return visitor.best();
    }
    return std::nullopt;
}

std::optional<ShapeDisplacement> above_minimum(const std::optional<ShapeDisplacement>& d) {
    return (d && d->distance > kEpsilon) ? d : std::nullopt;
}

/// Both vertical directions of one pair; a direction is not computed when it cannot change what its merge holds.
std::pair<std::optional<ShapeDisplacement>, std::optional<ShapeDisplacement>> vertical_region_displacements_beating(
    const PreparedCollisionRegion& ra, const PreparedCollisionRegion& rb, std::optional<double> upward,
    std::optional<double> downward, double error_a, double error_b, const std::optional<ShapeDisplacement>& held_up,
    const std::optional<ShapeDisplacement>& held_down) {
    const bool rounded = max_as_fmax(error_a, error_b) > 0.0;
    const auto [lo, hi] = common_band(ra, rb, Axis::X, error_a, error_b);
    if (hi - lo <= kEpsilon) {
        return {};
    }
    const auto needs = [&](MoveDirection direction, double clearance, const std::optional<ShapeDisplacement>& held) {
        return band_needing_move(ra, rb, direction, Axis::X, lo, hi, clearance, error_a, error_b, held).has_value();
    };
    if (upward && !needs(MoveDirection::Up, *upward, held_up)) {
        upward.reset();
    }
    if (downward && !needs(MoveDirection::Down, *downward, held_down)) {
        downward.reset();
    }
    if (!upward && !downward) {
        return {};
    }
    DisplacementMerge up;
    DisplacementMerge down;
    visit_clearance_extrema_pairs(
        ra, rb, Axis::X, lo, hi, error_a, error_b, [&](Interval moving, double level, Interval obstacle) {
            if (upward) {
                up.offer(level_candidate(MoveDirection::Up, moving, level, obstacle, *upward, rounded));
            }
            if (downward) {
                down.offer(level_candidate(MoveDirection::Down, moving, level, obstacle, *downward, rounded));
            }
        });
    return {above_minimum(up.best()), above_minimum(down.best())};
}

/// A displacement query of `moving`, which may stop once what it holds lies beyond `limit_distance`.
LimitedDisplacement limited_displacement(const EngravingShape& moving, const EngravingShape& obstacle,
                                         MoveDirection direction, DisplacementQueryPolicy policy, double clearance,
                                         std::optional<double> limit_distance) {
    if (!valid_clearance(clearance)) {
        return {};
    }
    const bool with_error = policy == DisplacementQueryPolicy::WithApproximationError;
    const double error_a = with_error ? moving.approximation_error() : 0.0;
    const double error_b = with_error ? obstacle.approximation_error() : 0.0;
    const double allowance = sum_up(error_a, error_b);
    const double effective = sum_up(clearance, allowance);
    if (!std::isfinite(effective)) {
        return {};
    }
    const bool rounded = allowance > 0.0;
    if (with_error &&
        directional_bounds_distance_up(moving.bounds(), obstacle.bounds(), direction, rounded, clearance) <= kEpsilon) {
        return {};
    }
    const DisplacementLimit limit{limit_distance};
    const DirectionalPairs pairs{direction,
                                 effective,
                                 allowance,
                                 rounded,
                                 error_a,
                                 error_b,
                                 largest_box_reach_slack(moving.bounds(), obstacle.bounds(), direction)};
    DisplacementMerge merge;
    ObstacleRegionWalk walk(obstacle.prepared_collision());
    for (const PreparedCollisionRegion& ra : moving.prepared_collision().regions) {
        const auto measure = [&](const PreparedCollisionRegion& rb) {
            if (limit.passed(merge.best()) || !pairs.worth_measuring(ra, rb, merge.best())) {
                return;
            }
            const auto d = region_displacement(ra, rb, direction, effective, error_a, error_b, merge.best(), limit);
            if (d && d->distance > kEpsilon) {
                merge.offer(*d);
            }
        };
        const DisplacementMerge before = merge;
        bool drift = false;
        walk.candidates([&] { return pairs.filter(ra, before.best()); },
                        [&](const PreparedCollisionRegion& rb) {
                            measure(rb);
                            drift = drift || drifted(merge, before);
                        });
        if (drift) {
            merge = before;
            walk.all(measure);
        }
        if (limit.passed(merge.best())) {
            return {std::nullopt, true};
        }
    }
    return {merge.best(), false};
}

}  // namespace

double directional_bounds_distance_up(const Bounds& a, const Bounds& b, MoveDirection direction, bool rounded,
                                      double clearance) {
    double hi = 0.0;
    double lo = 0.0;
    switch (direction) {
        case MoveDirection::Left:
            hi = a.max_x;
            lo = b.min_x;
            break;
        case MoveDirection::Right:
            hi = b.max_x;
            lo = a.min_x;
            break;
        case MoveDirection::Up:
            hi = a.max_y;
            lo = b.min_y;
            break;
        case MoveDirection::Down:
            hi = b.max_y;
            lo = a.min_y;
            break;
    }
    if (rounded) {
        return sum_up(clearance, difference_up(hi, lo));
    }
    return clearance + (hi - lo);
}

void DisplacementMerge::offer_tied(const ShapeDisplacement& candidate) {
    if (point_less(candidate.contact, best_->contact)) {
        best_ = candidate;
    }
}

std::optional<ShapeDisplacement> horizontal_region_displacement(const PreparedCollisionRegion& moving,
                                                                const PreparedCollisionRegion& obstacle,
                                                                MoveDirection direction, double effective_clearance,
                                                                double error_moving, double error_obstacle) {
    if (is_vertical(direction)) {
        return std::nullopt;
    }
    return region_displacement(moving, obstacle, direction, effective_clearance, error_moving, error_obstacle);
}

std::optional<ShapeDisplacement> vertical_region_displacement(const PreparedCollisionRegion& moving,
                                                              const PreparedCollisionRegion& obstacle,
                                                              MoveDirection direction, double effective_clearance,
                                                              double error_moving, double error_obstacle) {
    if (!is_vertical(direction)) {
        return std::nullopt;
    }
    return region_displacement(moving, obstacle, direction, effective_clearance, error_moving, error_obstacle);
}

std::pair<std::optional<ShapeDisplacement>, std::optional<ShapeDisplacement>> vertical_region_displacements(
    const PreparedCollisionRegion& ra, const PreparedCollisionRegion& rb, std::optional<double> upward,
    std::optional<double> downward, double error_a, double error_b) {
    return vertical_region_displacements_beating(ra, rb, upward, downward, error_a, error_b, std::nullopt,
                                                 std::nullopt);
}

std::optional<ShapeDisplacement> EngravingShape::minimum_displacement_with_query_policy(const EngravingShape& obstacle,
                                                                                        MoveDirection direction,
                                                                                        DisplacementQueryPolicy policy,
                                                                                        double clearance) const {
    return limited_displacement(*this, obstacle, direction, policy, clearance, std::nullopt).found;
}

LimitedDisplacement minimum_displacement_up_to(const EngravingShape& moving, const EngravingShape& obstacle,
                                               MoveDirection direction, double clearance, double limit) {
    if (displacement_floor_beyond(moving, obstacle, direction, clearance, limit)) {
        return {std::nullopt, true};
    }
    return limited_displacement(moving, obstacle, direction, DisplacementQueryPolicy::WithApproximationError, clearance,
                                limit);
}

LimitedDisplacement minimum_displacement_with_policy_up_to(const EngravingShape& moving, const EngravingShape& obstacle,
                                                           MoveDirection direction, DisplacementQueryPolicy policy,
                                                           double clearance, double limit) {
    return limited_displacement(moving, obstacle, direction, policy, clearance, limit);
}

bool needs_displacement(const EngravingShape& moving, const EngravingShape& obstacle, MoveDirection direction,
                        double clearance) {
    // Any move the full query keeps is longer than 1e-9, so it lies beyond a limit of 0 or is found within it.
    const auto limited = minimum_displacement_up_to(moving, obstacle, direction, clearance, 0.0);
    return limited.found.has_value() || limited.beyond_limit;
}

std::pair<std::optional<ShapeDisplacement>, std::optional<ShapeDisplacement>>
EngravingShape::minimum_vertical_displacements_with_policy(const EngravingShape& obstacle,
                                                           DisplacementQueryPolicy policy, double upward_clearance,
                                                           double downward_clearance) const {
    const bool with_error = policy == DisplacementQueryPolicy::WithApproximationError;
    const double error_a = with_error ? approximation_error_ : 0.0;
    const double error_b = with_error ? obstacle.approximation_error_ : 0.0;
    const double allowance = sum_up(error_a, error_b);
    const bool rounded = allowance > 0.0;
    auto active_clearance = [&](double c, MoveDirection direction) -> std::optional<double> {
        if (!valid_clearance(c)) {
            return std::nullopt;
        }
        if (with_error &&
            directional_bounds_distance_up(bounds_, obstacle.bounds_, direction, rounded, c) <= kEpsilon) {
            return std::nullopt;
        }
        const double effective = sum_up(c, allowance);
        if (!std::isfinite(effective)) {
            return std::nullopt;
        }
        return effective;
    };
    const auto up_clearance = active_clearance(upward_clearance, MoveDirection::Up);
    const auto down_clearance = active_clearance(downward_clearance, MoveDirection::Down);
    if (!up_clearance && !down_clearance) {
        return {};
    }

    DisplacementMerge up;
    DisplacementMerge down;
    ObstacleRegionWalk walk(obstacle.prepared_collision());
    for (const PreparedCollisionRegion& ra : prepared_collision().regions) {
        const auto across = [&] {
            RegionBoxFilter f;
            keep_across_motion(f, ra.bounds(), MoveDirection::Up, allowance);
            return f;
        };
        walk.candidates(across, [&](const PreparedCollisionRegion& rb) {
            if (!overlaps_across_motion(ra, rb, MoveDirection::Up, allowance)) {
                return;
            }
            const bool needs_up =
                up_clearance && directional_bounds_distance_up(ra.bounds(), rb.bounds(), MoveDirection::Up, rounded,
                                                               *up_clearance) > kEpsilon;
            const bool needs_down =
                down_clearance && directional_bounds_distance_up(ra.bounds(), rb.bounds(), MoveDirection::Down, rounded,
                                                                 *down_clearance) > kEpsilon;
            if (!needs_up && !needs_down) {
                return;
            }
            const auto [u, d] = vertical_region_displacements_beating(ra, rb, needs_up ? up_clearance : std::nullopt,
                                                                      needs_down ? down_clearance : std::nullopt,
                                                                      error_a, error_b, up.best(), down.best());
            if (u) {
                up.offer(*u);
            }
            if (d) {
                down.offer(*d);
            }
        });
    }
    return {up.best(), down.best()};
}

std::optional<double> EngravingShape::signed_vertical_shift_below_bound(const EngravingShape& other,
                                                                        double clearance) const {
    if (!valid_clearance(clearance)) {
        return std::nullopt;
    }
    const double allowance = sum_up(approximation_error_, other.approximation_error_);
    const double effective = sum_up(clearance, allowance);
    if (!std::isfinite(effective)) {
        return std::nullopt;
    }
    if (!(bounds_.max_x > other.bounds_.min_x + kEpsilon && bounds_.min_x < other.bounds_.max_x - kEpsilon)) {
        return std::nullopt;
    }
    if (allowance > 0.0) {
        return sum_up(effective, difference_up(other.bounds_.max_y, bounds_.min_y));
    }
    return effective + (other.bounds_.max_y - bounds_.min_y);
}

std::optional<ShapeDisplacement> EngravingShape::signed_vertical_shift_below_exceeding(const EngravingShape& other,
                                                                                       std::optional<double> threshold,
                                                                                       double clearance) const {
    const auto bound = signed_vertical_shift_below_bound(other, clearance);
    if (!bound || (threshold && !(*bound > *threshold))) {
        return std::nullopt;
    }
    const double error_a = approximation_error_;
    const double error_b = other.approximation_error_;
    const double allowance = sum_up(error_a, error_b);
    const double effective = sum_up(clearance, allowance);
    const bool rounded = max_as_fmax(error_a, error_b) > 0.0;
    DisplacementMerge overall;
    ObstacleRegionWalk walk(other.prepared_collision());
    for (const PreparedCollisionRegion& ra : prepared_collision().regions) {
        const auto across = [&] {
            RegionBoxFilter f;
            keep_across_motion(f, ra.bounds(), MoveDirection::Down, allowance);
            return f;
        };
        walk.candidates(across, [&](const PreparedCollisionRegion& rb) {
            if (!overlaps_across_motion(ra, rb, MoveDirection::Down, allowance)) {
                return;
            }
            const double pair_bound = allowance > 0.0
                                          ? sum_up(effective, difference_up(rb.bounds().max_y, ra.bounds().min_y))
                                          : effective + (rb.bounds().max_y - ra.bounds().min_y);
            if (threshold && !(pair_bound > *threshold)) {
                return;
            }
            // A pair whose every shift lies below what the pairs before it hold, by more than the merge's tolerance,
            // would leave the merge as it is: the lower lines of a staff, say, once its top line has been measured.
            if (!boxes_may_beat(ra, rb, MoveDirection::Down, pair_bound, error_a, error_b, overall.best())) {
                return;
            }
            const auto [lo, hi] = common_band(ra, rb, Axis::X, error_a, error_b);
            if (hi - lo <= kEpsilon) {
                return;
            }
            DisplacementMerge pair;
            visit_clearance_extrema_pairs(
                ra, rb, Axis::X, lo, hi, error_a, error_b, [&](Interval a, double level, Interval b) {
                    const double shift =
                        rounded ? sum_up(effective, difference_up(b.hi, a.lo)) : effective + (b.hi - a.lo);
                    pair.offer({{level, (b.hi + a.lo) * 0.5}, shift});
                });
            if (pair.best()) {
                overall.offer(*pair.best());
            }
        });
    }
    return overall.best();
}

}  // namespace stavel_layout::shape
