// Small shapes that the geometry tests build their cases from.
#pragma once

#include <cmath>
#include <numbers>

#include "stavel/layout/geometry/engraving_shape.h"

namespace stavel_layout::shape::testing {

inline std::shared_ptr<const ShapeGeometry> box_geometry(double x0, double y0, double x1, double y1) {
    return std::make_shared<const ShapeGeometry>(*ShapeGeometry::from_bounds({x0, y0, x1, y1}));
}

inline EngravingShape box(double x0, double y0, double x1, double y1) {
    return EngravingShape::local(box_geometry(x0, y0, x1, y1));
}

inline std::shared_ptr<const ShapeGeometry> with_error(const std::shared_ptr<const ShapeGeometry>& g, double e) {
    return std::make_shared<const ShapeGeometry>(*g->with_approximation_error(e));
}

/// A closed polygonal contour as outline commands, counter-clockwise in score space when `reverse` is false.
inline void add_polygon(metrics::GlyphOutline& outline, const std::vector<Point>& points) {
    outline.commands.push_back(metrics::MoveTo{points.front()});
    for (std::size_t i = 1; i < points.size(); ++i) {
        outline.commands.push_back(metrics::LineTo{points[i]});
    }
    outline.commands.push_back(metrics::Close{});
}

inline std::vector<Point> regular_polygon(Point centre, double radius, int sides, bool clockwise) {
    std::vector<Point> points;
    for (int i = 0; i < sides; ++i) {
        const double angle = (clockwise ? -1.0 : 1.0) * 2.0 * std::numbers::pi * i / sides;
        points.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
    }
    return points;
}

/// A ring: an outer contour and an inner one running the other way, which leaves a hole.
inline std::shared_ptr<const ShapeGeometry> ring_geometry(Point centre, double outer, double inner) {
    metrics::GlyphOutline outline;
    add_polygon(outline, regular_polygon(centre, outer, 32, false));
    add_polygon(outline, regular_polygon(centre, inner, 32, true));
    return std::make_shared<const ShapeGeometry>(*ShapeGeometry::from_glyph_outline(outline));
}

inline EngravingShape ring(Point centre, double outer, double inner) {
    return EngravingShape::local(ring_geometry(centre, outer, inner));
}

}  // namespace stavel_layout::shape::testing
