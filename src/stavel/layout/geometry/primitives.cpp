#include "stavel/layout/geometry/primitives.h"

#include <cmath>

#include "stavel/layout/geometry/rounding.h"

// Placing a point is the innermost step of every shape made and queried. Where the processor has a fused
// multiply-add, a clone of the placing functions computes it inline; elsewhere the maths library does. Both round
// once, so the two give the same bits. The thread sanitizer instruments the clones' resolver, which the loader
// runs before the sanitizer's runtime is up, so a build under it keeps the one plain version.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define STAVEL_INLINE_FMA_CLONES __attribute__((target_clones("fma", "default")))
#else
#define STAVEL_INLINE_FMA_CLONES
#endif

namespace stavel_layout::shape {

bool Bounds::is_valid() const {
    return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y) &&
           min_x <= max_x && min_y <= max_y;
}

Bounds Bounds::united(const Bounds& other) const {
    return {min_as_fmin(min_x, other.min_x), min_as_fmin(min_y, other.min_y), max_as_fmax(max_x, other.max_x),
            max_as_fmax(max_y, other.max_y)};
}

std::optional<Bounds> Bounds::of_points(std::span<const Point> points) {
    if (points.empty()) {
        return std::nullopt;
    }
    // The first point is the box it starts from; folding it in again would change nothing. x - x is 0 for a finite x
    // and NaN for any other, so the sum of those differences stays 0 exactly while every coordinate is finite, and the
    // fold needs no test a point.
    const Point first = points[0];
    double non_finite = (first.x - first.x) + (first.y - first.y);
    Bounds box{first.x, first.y, first.x, first.y};
    for (const Point& p : points.subspan(1)) {
        non_finite += (p.x - p.x) + (p.y - p.y);
        box = {min_as_fmin(box.min_x, p.x), min_as_fmin(box.min_y, p.y), max_as_fmax(box.max_x, p.x),
               max_as_fmax(box.max_y, p.y)};
    }
    if (!(non_finite == 0.0)) {
        return std::nullopt;
    }
    return box;
}

bool ShapeTransform::is_finite() const {
    return std::isfinite(xx) && std::isfinite(xy) && std::isfinite(yx) && std::isfinite(yy) && std::isfinite(tx) &&
           std::isfinite(ty);
}

STAVEL_INLINE_FMA_CLONES Point ShapeTransform::apply(Point p) const {
    return {std::fma(xx, p.x, std::fma(xy, p.y, tx)), std::fma(yx, p.x, std::fma(yy, p.y, ty))};
}

STAVEL_INLINE_FMA_CLONES void ShapeTransform::apply_to(std::span<const Point> from, std::span<Point> to) const {
    const std::size_t n = from.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = from[i];
        to[i] = {std::fma(xx, p.x, std::fma(xy, p.y, tx)), std::fma(yx, p.x, std::fma(yy, p.y, ty))};
    }
}

STAVEL_INLINE_FMA_CLONES ShapeTransform ShapeTransform::after(const ShapeTransform& c) const {
    const ShapeTransform& s = *this;
    // `apply` to the inner shift, written out so that the clone computes it inline too.
    const Point t{std::fma(s.xx, c.tx, std::fma(s.xy, c.ty, s.tx)), std::fma(s.yx, c.tx, std::fma(s.yy, c.ty, s.ty))};
    return {std::fma(c.xx, s.xx, c.yx * s.xy),
            std::fma(c.xy, s.xx, c.yy * s.xy),
            std::fma(c.xx, s.yx, c.yx * s.yy),
            std::fma(c.xy, s.yx, c.yy * s.yy),
            t.x,
            t.y};
}

}  // namespace stavel_layout::shape
