// Curve inputs, font thicknesses and obstacles that the slur and tie tests build their cases from.
#pragma once

#include <vector>

#include "stavel/layout/curves/curve_model.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::curves::testing {

// Ties and slurs get the same thicknesses, 0.1 at the ends and 0.22 in the middle, so a case that
// turns one into the other keeps its ink. Fields not set here stay at their defaults.
inline metrics::EngravingDefaults font_defaults() {
    metrics::EngravingDefaults d;
    d.staff_line_thickness = 0.13;
    d.stem_thickness = 0.12;
    d.tie_endpoint_thickness = 0.1;
    d.tie_midpoint_thickness = 0.22;
    d.slur_endpoint_thickness = 0.1;
    d.slur_midpoint_thickness = 0.22;
    return d;
}

inline CurveEndpoint end_at(std::vector<Point> points, std::vector<std::optional<ObjectId>> owners = {}) {
    // Owners must run parallel to the points: a short list is filled up with empty owners, a long
    // one is cut. This has to come before the points are moved from, since it reads their count.
    owners.resize(points.size());
    return {.anchor = std::nullopt,
            .reference = {},
            .candidates = shape::share(std::move(points)),
            .owners = shape::share(std::move(owners))};
}

// Every curve built here carries the same identity, so a case that needs to tell two curves apart
// has to set its own.
inline CurveInput curve(bool is_slur, bool above, CurveEndpoint start, CurveEndpoint end) {
    CurveInput in;
    in.start = std::move(start);
    in.end = std::move(end);
    in.is_slur = is_slur;
    in.above = above;
    in.identity = scene::ObjectKey::source({});
    return in;
}

// The corners are left, top, right and bottom, with y growing downwards. The result of from_bounds
// is dereferenced unchecked, so the bounds must be ones it accepts.
inline EngravingShape box(double x0, double y0, double x1, double y1) {
    return EngravingShape::local(
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds({x0, y0, x1, y1})));
}

inline CurveObstacle obstacle(ObjectId owner, EngravingShape shape,
                              CurveObstacleRouting routing = CurveObstacleRouting::Floor) {
    return {.group = CurveObstacleGroup::single(owner), .shape = std::move(shape), .owner = owner, .routing = routing};
}

/// Whether the solved shape keeps the clearance from every obstacle: no overlap, nothing within `clearance` above.
inline bool keeps_clear(const EngravingShape& solved, const std::vector<CurveObstacle>& obstacles, double clearance) {
    for (const CurveObstacle& o : obstacles) {
        if (solved.overlaps(o.shape)) {
            return false;
        }
        const auto [up, down] = solved.minimum_vertical_displacements_with_policy(
            o.shape, shape::DisplacementQueryPolicy::WithApproximationError, clearance, clearance);
        // An obstacle counts as too near only if a displacement is reported both ways; a single
        // one lets it pass. With no obstacles the answer is true.
        if (up && down) {
            return false;
        }
    }
    return true;
}

}  // namespace stavel_layout::curves::testing
