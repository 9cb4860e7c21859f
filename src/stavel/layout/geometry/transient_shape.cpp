/*
 * Keeps collision structures built for a passing question off a shape that others hold, by asking
 * a fresh copy made from the same geometry and placement.
 */
#include "stavel/layout/geometry/transient_shape.h"

#include "base/invariant.h"

namespace stavel_layout::shape {

EngravingShape unshared_copy(const EngravingShape& shape) {
    auto copy = EngravingShape::make(shape.geometry(), shape.transform());
    base::invariant(copy.has_value(), "a placed shape can be made again from its geometry and placement");
    return std::move(*copy);
}

EngravingShape passing_copy(const EngravingShape& shape) {
    return shape.collision_structures_built() ? shape : unshared_copy(shape);
}

const EngravingShape& TransientShape::get() {
    if (shape_.collision_structures_built()) {
        return shape_;
    }
    // Made once, so later calls reuse the structures that earlier questions built on the copy.
    if (!copy_) {
        copy_ = unshared_copy(shape_);
    }
    return *copy_;
}

}  // namespace stavel_layout::shape
