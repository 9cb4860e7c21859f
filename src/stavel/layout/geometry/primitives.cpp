#include "stavel/layout/geometry/primitives.h"

#include <cmath>

namespace stavel_layout::shape {

bool Bounds::is_valid() const {
    return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y) &&
           min_x <= max_x && min_y <= max_y;
}

Bounds Bounds::united(const Bounds& other) const {
    return {std::fmin(min_x, other.min_x), std::fmin(min_y, other.min_y), std::fmax(max_x, other.max_x),
            std::fmax(max_y, other.max_y)};
}

namespace {

// std::fmin and std::fmax for operands that are not NaN, with the library call kept for equal operands alone, where
// it decides which zero a box keeps.
double lesser(double a, double b) {
    return a < b ? a : (b < a ? b : std::fmin(a, b));
}
double greater(double a, double b) {
    return a > b ? a : (b > a ? b : std::fmax(a, b));
}

}  // namespace

std::optional<Bounds> Bounds::of_points(std::span<const Point> points) {
    if (points.empty()) {
        return std::nullopt;
    }
    Bounds box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return std::nullopt;
        }
        box = {lesser(box.min_x, p.x), lesser(box.min_y, p.y), greater(box.max_x, p.x), greater(box.max_y, p.y)};
    }
    return box;
}

bool ShapeTransform::is_finite() const {
    return std::isfinite(xx) && std::isfinite(xy) && std::isfinite(yx) && std::isfinite(yy) && std::isfinite(tx) &&
           std::isfinite(ty);
}

Point ShapeTransform::apply(Point p) const {
    return {std::fma(xx, p.x, std::fma(xy, p.y, tx)), std::fma(yx, p.x, std::fma(yy, p.y, ty))};
}

ShapeTransform ShapeTransform::after(const ShapeTransform& c) const {
    const ShapeTransform& s = *this;
    const Point t = s.apply({c.tx, c.ty});
    return {std::fma(c.xx, s.xx, c.yx * s.xy),
            std::fma(c.xy, s.xx, c.yy * s.xy),
            std::fma(c.xx, s.yx, c.yx * s.yy),
            std::fma(c.xy, s.yx, c.yy * s.yy),
            t.x,
            t.y};
}

}  // namespace stavel_layout::shape
