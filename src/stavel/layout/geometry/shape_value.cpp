/*
 * Compares placed shapes bit for bit and hashes the cheap part of that comparison. The helpers
 * descend from geometry to components, then to primitives and their points; boxes, errors and
 * placements are tested first, and a shared pointer or shared storage ends the descent early.
 * Doubles are compared through `same_bits`, so -0 differs from +0 and a NaN equals a NaN of the
 * same pattern, the reverse of plain `==`. `shape_digest` reads only values that `same_as`
 * compares too, so the two must change together.
 */
#include "stavel/layout/geometry/shape_value.h"

#include <algorithm>
#include <bit>

#include "base/fnv1a.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::shape {

namespace {

bool same_point(const Point& a, const Point& b) {
    return same_bits(a.x, b.x) && same_bits(a.y, b.y);
}

bool same_bounds(const Bounds& a, const Bounds& b) {
    return same_bits(a.min_x, b.min_x) && same_bits(a.min_y, b.min_y) && same_bits(a.max_x, b.max_x) &&
           same_bits(a.max_y, b.max_y);
}

bool same_placement(const ShapeTransform& a, const ShapeTransform& b) {
    return same_bits(a.xx, b.xx) && same_bits(a.xy, b.xy) && same_bits(a.yx, b.yx) && same_bits(a.yy, b.yy) &&
           same_bits(a.tx, b.tx) && same_bits(a.ty, b.ty);
}

/// Two shared lists hold the same elements, by `same`; a list shared by both is the same without a look.
template <class T, class Same>
bool same_list(const SharedList<T>& a, const SharedList<T>& b, Same same) {
    if (a == b) {
        return true;
    }
    // An absent list counts as empty, so it equals a present list of no elements. The `na == 0`
    // test below also keeps an absent list from being dereferenced.
    const std::size_t na = a ? a->size() : 0;
    const std::size_t nb = b ? b->size() : 0;
    return na == nb && (na == 0 || std::ranges::equal(*a, *b, same));
}

bool same_sample(const EnvelopeSample& a, const EnvelopeSample& b) {
    return same_bits(a.x, b.x) && same_bits(a.y_low, b.y_low) && same_bits(a.y_high, b.y_high);
}

bool same_contour(const OutlineContour& a, const OutlineContour& b) {
    return same_list(a.points(), b.points(), same_point);
}

bool same_primitive(const ShapePrimitive& a, const ShapePrimitive& b) {
    // Past this test both hold the same alternative, so the `std::get` calls on `b` below cannot
    // throw.
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* box = std::get_if<Bounds>(&a)) {
        return same_bounds(*box, std::get<Bounds>(b));
    }
    if (const auto* polygon = std::get_if<ConvexPolygon>(&a)) {
        // Points are matched in order, so the same polygon begun at another corner counts as
        // different.
        return std::ranges::equal(polygon->points(), std::get<ConvexPolygon>(b).points(), same_point);
    }
    if (const auto* envelope = std::get_if<Envelope>(&a)) {
        return same_list(envelope->samples, std::get<Envelope>(b).samples, same_sample);
    }
    const auto& outline = std::get<FlattenedOutline>(a);
    const auto& other = std::get<FlattenedOutline>(b);
    return same_bounds(outline.bounds(), other.bounds()) &&
           same_list(outline.contours(), other.contours(), same_contour);
}

bool same_component(const ShapeComponent& a, const ShapeComponent& b) {
    // Two absent primitives are equal through the pointer test; one absent and one present are
    // not.
    return same_placement(a.transform(), b.transform()) && same_bounds(a.bounds(), b.bounds()) &&
           (a.primitive() == b.primitive() ||
            (a.primitive() && b.primitive() && same_primitive(*a.primitive(), *b.primitive())));
}

bool same_components(std::span<const ShapeComponent> a, std::span<const ShapeComponent> b) {
    return (a.data() == b.data() && a.size() == b.size()) || std::ranges::equal(a, b, same_component);
}

}  // namespace

bool same_geometry(const ShapeGeometry* a, const ShapeGeometry* b) {
    if (a == b) {
        return true;
    }
    return a != nullptr && b != nullptr && same_bounds(a->bounds(), b->bounds()) &&
           same_bits(a->approximation_error(), b->approximation_error()) &&
           same_components(a->components(), b->components());
}

ShapeValue ShapeValue::of(const EngravingShape& shape) {
    return {shape.geometry(), shape.transform(), shape.approximation_error()};
}

// Cheapest first: seven doubles settle most of what can differ before the geometry is entered. Two
// absent geometries match, as `same_geometry` takes two nulls as equal.
bool ShapeValue::same_as(const EngravingShape& shape) const {
    return same_bits(error, shape.approximation_error()) && same_placement(placement, shape.transform()) &&
           same_geometry(geometry.get(), shape.geometry().get());
}

// Shapes that differ only inside the same box share a digest, so a match has to be confirmed by
// `same_as`. An absent geometry adds nothing after the first seven values.
std::uint64_t shape_digest(const EngravingShape& shape) {
    base::Fnv1a64 digest;
    const ShapeTransform& t = shape.transform();
    for (const double v : {t.xx, t.xy, t.yx, t.yy, t.tx, t.ty, shape.approximation_error()}) {
        // The bit pattern is hashed, not the value, in step with `same_bits`: -0 and +0 give
        // different input here as they compare different there.
        digest.update_u64(std::bit_cast<std::uint64_t>(v));
    }
    if (const auto& geometry = shape.geometry()) {
        const Bounds& b = geometry->bounds();
        for (const double v : {b.min_x, b.min_y, b.max_x, b.max_y}) {
            digest.update_u64(std::bit_cast<std::uint64_t>(v));
        }
    }
    return digest.value();
}

}  // namespace stavel_layout::shape
