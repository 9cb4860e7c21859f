// A placed shape as every answer about it depends on it, for comparing shapes that were built apart: its geometry, its
// placement and its approximation error. Two shapes of the same value give the same answers to the bit, whatever
// collision structures either has built.
#pragma once

#include <cstdint>
#include <memory>

#include "stavel/layout/geometry/engraving_shape.h"

namespace stavel_layout::shape {

struct ShapeValue {
    /// Held, so that the geometry stays as it was compared.
    std::shared_ptr<const ShapeGeometry> geometry;
    ShapeTransform placement;
    double error = 0.0;

    [[nodiscard]] static ShapeValue of(const EngravingShape& shape);
    /// The same ink, placement and error as `shape` to the bit; the primitives of two geometries that are not one
    /// are compared point by point.
    [[nodiscard]] bool same_as(const EngravingShape& shape) const;
};

/// Two geometries of the same ink to the bit: their boxes, errors and components (placement, box and primitive,
/// point by point). A geometry that is one and the same is equal without a look; none equals only none.
[[nodiscard]] bool same_geometry(const ShapeGeometry* a, const ShapeGeometry* b);

/// A digest of what `ShapeValue::same_as` compares first: the placement, the error and the geometry's box. Equal
/// shapes have equal digests.
[[nodiscard]] std::uint64_t shape_digest(const EngravingShape& shape);

}  // namespace stavel_layout::shape
