/*
 * Turns straight strokes and convex polygons into shapes placed at the identity. A stroke becomes
 * a four-cornered band around its centre line; a single band is wrapped step by step into a shape,
 * while a list of bands is combined into one geometry. Input that gives no valid geometry yields
 * an empty result, which callers must check.
 */
#include "stavel/layout/prepare/stroke_shape.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/geometry/shared_primitives.h"

namespace stavel_layout::prepare {

namespace {

// The stroke's band, corners from + n, to + n, to − n, from − n.
std::optional<shape::ConvexPolygon> band_of(shape::Point from, shape::Point to, double thickness) {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    // Written as a negated comparison so that a NaN length is refused too. A stroke of almost no
    // length has no direction, and the division below needs one.
    if (!(length > std::numeric_limits<double>::epsilon()) || !std::isfinite(length)) {
        return std::nullopt;
    }
    // Perpendicular to the stroke and half its thickness long. From (0, 0) to (10, 0) at thickness
    // 0.2, n is (0, 0.1) and the band spans y -0.1 to 0.1; it ends flush with both end points.
    const shape::Point n{-dy / length * thickness / 2.0, dx / length * thickness / 2.0};
    return shape::ConvexPolygon::make({from.x + n.x, from.y + n.y}, {to.x + n.x, to.y + n.y}, {to.x - n.x, to.y - n.y},
                                      {from.x - n.x, from.y - n.y});
}

std::optional<shape::EngravingShape> shape_of(std::optional<shape::ConvexPolygon> polygon) {
    if (!polygon) {
        return std::nullopt;
    }
    auto component = shape::ShapeComponent::make(std::make_shared<const shape::ShapePrimitive>(std::move(*polygon)),
                                                 shape::ShapeTransform::identity());
    if (!component) {
        return std::nullopt;
    }
    auto geometry = shape::ShapeGeometry::make(std::move(*component));
    if (!geometry) {
        return std::nullopt;
    }
    auto placed = shape::EngravingShape::make(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)),
                                              shape::ShapeTransform::identity());
    // The geometry has passed its own checks by now, so a failure here is a broken invariant, not
    // bad input.
    base::invariant(placed.has_value(), "validated local geometry");
    return placed;
}

}  // namespace

std::optional<shape::EngravingShape> stroke_shape(shape::Point from, shape::Point to, double thickness) {
    return shape_of(band_of(from, to, thickness));
}

std::optional<shape::EngravingShape> strokes_shape(std::span<const Stroke> strokes, double thickness) {
    // Each stroke's own shape is a component at the identity in a geometry without approximation error, placed at
    // the identity, so its component in the combination keeps the identity placement and the error stays 0.
    std::vector<shape::ShapePrimitive> bands;
    bands.reserve(strokes.size());
    for (const Stroke& stroke : strokes) {
        auto band = band_of(stroke.from, stroke.to, thickness);
        // One stroke without a valid band voids the whole list, so a caller never gets a shape
        // with some strokes left out.
        if (!band) {
            return std::nullopt;
        }
        bands.emplace_back(std::move(*band));
    }
    auto geometry = shape::geometry_of_primitives(std::move(bands));
    if (!geometry) {
        return std::nullopt;
    }
    return shape::EngravingShape::make(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)),
                                       shape::ShapeTransform::identity());
}

std::optional<shape::EngravingShape> polygon_shape(shape::SharedList<shape::Point> points) {
    return shape_of(shape::ConvexPolygon::make(std::move(points)));
}

}  // namespace stavel_layout::prepare
