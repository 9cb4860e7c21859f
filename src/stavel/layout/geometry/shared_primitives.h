// Ink of many pieces made at once, such as the bands of a staff piece or the beams of a group, as one geometry whose
// primitives share one list instead of an allocation apiece.
#pragma once

#include <optional>
#include <vector>

#include "stavel/layout/geometry/shape_geometry.h"

namespace stavel_layout::shape {

/// One component at the identity for each primitive, in order, every component holding the list of them all, so that
/// the primitives live as long as the last component that shares them. Absent for no primitives or one whose box is
/// not finite.
[[nodiscard]] std::optional<ShapeGeometry> geometry_of_primitives(std::vector<ShapePrimitive> primitives);

}  // namespace stavel_layout::shape
