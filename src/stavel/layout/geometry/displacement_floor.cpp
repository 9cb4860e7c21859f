#include "stavel/layout/geometry/displacement_floor.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/prepared_collision.h"
#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/upright_rectangles.h"

namespace stavel_layout::shape {
namespace {

// A vertex this far inside the band of a pair, and this far from every other vertex level of its region, is kept
// among the walk's vertex levels and sampled 8e-9 beside it, where the walk's window of 9e-9 around the sample takes
// the vertex into the region's extent; no neighbouring sample lies near enough to thin those samples away.
constexpr double kVertexIsolation = 1e-7;
// Levels up to this size keep the sample's 8e-9 inset and the window's 9e-9 reach apart by far more than the
// rounding of either.
constexpr double kLargestLevel = 1e5;
// How far beyond the limit a floor must lie, relative to the limit: well past the 1e-7 by which the walk's held
// answer must pass a limit before it counts as beyond it.
constexpr double kBeyondMargin = 1e-6;
// A walk's merge may replace what it holds by a candidate up to the tolerance lower (one with a smaller contact
// point), at most once for each candidate it is offered; so the answer lies at most this much per candidate below the
// largest candidate.
constexpr double kDriftPerCandidate = kTolerance;
// Questions between shapes of more region pairs than this are left to the walk: the floor would cost more than it
// saves.
constexpr std::size_t kMostRegionPairs = 64;

struct LevelRange {
    double lo = 0.0;
    double hi = 0.0;
};

/// The box along the axis of the levels (x for a vertical move, y for a horizontal one).
LevelRange levels_of(const Bounds& box, Axis axis) {
    return axis == Axis::X ? LevelRange{box.min_x, box.max_x} : LevelRange{box.min_y, box.max_y};
}

double level_of(Point p, Axis axis) {
    return axis == Axis::X ? p.x : p.y;
}

double across_of(Point p, Axis axis) {
    return axis == Axis::X ? p.y : p.x;
}

/// The candidate of a walk at a level where the moving region's extent is `moving` and the obstacle's `obstacle`, as
/// the walk works it out for exact regions; a wider extent on the side the move faces can only give a larger one.
double exact_candidate(MoveDirection direction, Interval moving, Interval obstacle, double clearance) {
    const bool toward_smaller = direction == MoveDirection::Left || direction == MoveDirection::Up;
    return (toward_smaller ? moving.hi - obstacle.lo : obstacle.hi - moving.lo) + clearance;
}

/// The largest candidate that the walk of a rectangle against `other` reads beside one vertex of `other`: at a
/// vertex inside the band and apart from the region's other vertex levels, `other`'s extent holds the vertex and the
/// rectangle's is its box. `other_moves` tells which of the two is the moving region.
std::optional<double> vertex_floor(const PreparedCollisionRegion& other, Interval rectangle, bool other_moves,
                                   LevelRange band, Axis axis, MoveDirection direction, double clearance) {
    const Point* best = nullptr;
    double best_candidate = 0.0;
    for (const auto& contour : other.contours()) {
        for (const Point& p : contour) {
            const double level = level_of(p, axis);
            if (!(level >= band.lo + kVertexIsolation && level <= band.hi - kVertexIsolation) ||
                !(std::fabs(level) <= kLargestLevel)) {
                continue;
            }
            const Interval at{across_of(p, axis), across_of(p, axis)};
            const double candidate = other_moves ? exact_candidate(direction, at, rectangle, clearance)
                                                 : exact_candidate(direction, rectangle, at, clearance);
            if (!best || candidate > best_candidate) {
                best = &p;
                best_candidate = candidate;
            }
        }
    }
    if (!best) {
        return std::nullopt;
    }
    const double level = level_of(*best, axis);
    for (const auto& contour : other.contours()) {
        for (const Point& p : contour) {
            const double w = level_of(p, axis);
            if (w != level && !(std::fabs(w - level) > kVertexIsolation)) {
                return std::nullopt;
            }
        }
    }
    return best_candidate;
}

/// A candidate that the walk of the region pair reads, when one of the two is an upright rectangle; none when
/// neither is or their band is too thin to tell.
std::optional<double> pair_floor(const PreparedCollisionRegion& moving, const PreparedCollisionRegion& obstacle,
                                 MoveDirection direction, double clearance) {
    const Axis axis = is_vertical(direction) ? Axis::X : Axis::Y;
    const LevelRange m = levels_of(moving.bounds(), axis);
    const LevelRange o = levels_of(obstacle.bounds(), axis);
    const LevelRange band{std::max(m.lo, o.lo), std::min(m.hi, o.hi)};
    if (!(band.hi - band.lo > 2.0 * kVertexIsolation)) {
        return std::nullopt;
    }
    const auto moving_box = upright_rectangle_across(moving, axis);
    const auto obstacle_box = upright_rectangle_across(obstacle, axis);
    if (moving_box && obstacle_box) {
        // Every sample inside the band reads both boxes.
        return exact_candidate(direction, *moving_box, *obstacle_box, clearance);
    }
    if (moving_box) {
        return vertex_floor(obstacle, *moving_box, false, band, axis, direction, clearance);
    }
    if (obstacle_box) {
        return vertex_floor(moving, *obstacle_box, true, band, axis, direction, clearance);
    }
    return std::nullopt;
}

std::size_t point_count(const PreparedRegionList& regions) {
    std::size_t count = 0;
    for (const PreparedCollisionRegion& region : regions) {
        for (const auto& contour : region.contours()) {
            count += contour.size();
        }
    }
    return count;
}

}  // namespace

bool displacement_floor_beyond(const EngravingShape& moving, const EngravingShape& obstacle, MoveDirection direction,
                               double clearance, double limit) {
    if (moving.approximation_error() != 0.0 || obstacle.approximation_error() != 0.0 || !std::isfinite(clearance) ||
        clearance < 0.0 || !std::isfinite(limit)) {
        return false;
    }
    // The question's own gate: shapes whose boxes keep clear ask for no move at all.
    if (directional_bounds_distance_up(moving.bounds(), obstacle.bounds(), direction, false, clearance) <= kTolerance) {
        return false;
    }
    const PreparedRegionList& movers = moving.prepared_collision().regions;
    const PreparedRegionList& obstacles = obstacle.prepared_collision().regions;
    const std::size_t pairs = movers.size() * obstacles.size();
    if (pairs == 0 || pairs > kMostRegionPairs) {
        return false;
    }
    // A walk samples each pair's band twice between neighbouring vertex levels of the two regions and its ends.
    const double candidates = 2.0 * static_cast<double>(point_count(movers) * obstacles.size() +
                                                        point_count(obstacles) * movers.size() + 2 * pairs);
    // The walk keeps only moves longer than the tolerance, so a limit below zero is passed only by one of those.
    const double needed =
        std::max(limit, 0.0) + kBeyondMargin * (1.0 + std::fabs(limit)) + kDriftPerCandidate * candidates;
    for (const PreparedCollisionRegion& m : movers) {
        for (const PreparedCollisionRegion& o : obstacles) {
            const auto floor = pair_floor(m, o, direction, clearance);
            if (floor && *floor > needed) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace stavel_layout::shape
