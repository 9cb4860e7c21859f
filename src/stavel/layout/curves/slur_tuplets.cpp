#include "stavel/layout/curves/slur_tuplets.h"

#include <array>
#include <cmath>

namespace stavel_layout::curves {

namespace {

using collision::ObjectClass;
using scene::PlacedObject;
using stavel_model::identity::ComponentKind;

// How far beyond a slur's ends a tuplet number of its notes may reach and still count as within its span, in staff
// spaces.
constexpr double kTupletInSlurSpan = 0.5;

// The slur's centre line at x, from its centre cubic; none beyond its ends.
std::optional<double> curve_y_at(const CurveSolution& solution, double x) {
    const std::array<Point, 4> c = solution.centre();
    const auto at = [&](double t) {
        const double u = 1.0 - t;
        const double w0 = u * u * u;
        const double w1 = 3.0 * u * u * t;
        const double w2 = 3.0 * u * t * t;
        const double w3 = t * t * t;
        return Point{w0 * c[0].x + w1 * c[1].x + w2 * c[2].x + w3 * c[3].x,
                     w0 * c[0].y + w1 * c[1].y + w2 * c[2].y + w3 * c[3].y};
    };
    if (!(x >= c[0].x && x <= c[3].x)) {
        return std::nullopt;
    }
    double lo = 0.0;
    double hi = 1.0;
    for (int i = 0; i < 48; ++i) {
        const double mid = (lo + hi) / 2.0;
        (at(mid).x < x ? lo : hi) = mid;
    }
    return at((lo + hi) / 2.0).y;
}

}  // namespace

std::vector<ObjectId> own_tuplets_in_span(std::span<const PlacedObject> objects, const CurveSceneNode& start,
                                          const CurveSceneNode& end, const CurveInput& input,
                                          std::span<const CurveObstacle> obstacles) {
    std::vector<ObjectId> found;
    if (input.start.size() == 0 || input.end.size() == 0) {
        return found;
    }
    const double margin = kTupletInSlurSpan * input.staff_scale;
    const double from = std::fmin(input.start.candidate(0).x, start.reference_point.x) - margin;
    const double to = std::fmax(input.end.candidate(0).x, end.reference_point.x) + margin;
    const Point a = start.reference_point;
    const Point b = end.reference_point;
    for (const CurveObstacle& o : obstacles) {
        const PlacedObject& object = objects[o.owner];
        const SourceId* key = object.key.source_id();
        const shape::Bounds& box = o.shape.bounds();
        if (object.object_class != ObjectClass::Tuplet || key == nullptr ||
            key->component.kind() != ComponentKind::Tuplet || object.owner.lane != start.part_index ||
            object.owner.staff != start.staff || object.owner.voice != start.voice || !(box.min_x >= from) ||
            !(box.max_x <= to) || !(b.x > a.x)) {
            continue;
        }
        // On the slur's side of the line through its two heads.
        const double x = (box.min_x + box.max_x) / 2.0;
        const double y = (box.min_y + box.max_y) / 2.0;
        const double heads_y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
        if (input.above ? y < heads_y : y > heads_y) {
            found.push_back(o.owner);
        }
    }
    return found;
}

std::optional<std::vector<TupletLift>> lift_tuplets_beyond(std::span<const PlacedObject> objects,
                                                           const CurveSolution& slur, const CurveInput& input,
                                                           std::span<const ObjectId> tuplets,
                                                           std::span<const CurveObstacle> around,
                                                           const LayoutStyle& style) {
    const double s = input.staff_scale;
    const bool above = input.above;
    const auto away = above ? MoveDirection::Up : MoveDirection::Down;
    const double clearance = style.slur_obstacle * s;
    // What a number keeps from the other ink it is lifted beside: the widest of the clearances marks keep.
    const double beside = 0.5 * style.segment_padding * s;
    std::vector<TupletLift> lifts;
    for (const ObjectId id : tuplets) {
        const EngravingShape& number = objects[id].shapes.clearance_shape;
        const auto d = number.minimum_displacement_with_query_policy(
            slur.shape, away, shape::DisplacementQueryPolicy::WithApproximationError, clearance);
        if (!d || !(d->distance > 1e-9)) {
            // Clear of the slur: it must stand beyond it, not under it.
            const shape::Bounds& box = number.bounds();
            const auto y = curve_y_at(slur, (box.min_x + box.max_x) / 2.0);
            if (y && (above ? box.min_y > *y : box.max_y < *y)) {
                return std::nullopt;
            }
            continue;
        }
        // A little more than the clearance, so that the lifted number does not stand exactly at it.
        const double move = (d->distance + 0.01 * s) * (above ? -1.0 : 1.0);
        auto moved = number.translated(0.0, move);
        if (!moved) {
            return std::nullopt;
        }
        for (const CurveObstacle& o : around) {
            if (o.owner == id) {
                continue;
            }
            const auto meets = moved->minimum_displacement_with_query_policy(
                o.shape, away, shape::DisplacementQueryPolicy::WithApproximationError, beside);
            if (moved->overlaps(o.shape) || (meets && meets->distance > 1e-9)) {
                return std::nullopt;
            }
        }
        lifts.push_back({.tuplet = id, .dy = move});
    }
    return lifts;
}

}  // namespace stavel_layout::curves
