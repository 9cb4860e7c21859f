// Where a shape's ink starts and ends along a horizontal line, such as a notehead's edges on its centre line.
#pragma once

#include <optional>

#include "stavel/layout/geometry/engraving_shape.h"

namespace stavel_layout::shape {

struct OutlineEdges {
    Point left;
    Point right;
};

/// The leftmost and rightmost inked points on the line at y, each region walked once for both: the points
/// `EngravingShape::horizontal_outline_intersection` gives for either side. Absent where it gives none.
[[nodiscard]] std::optional<OutlineEdges> horizontal_outline_edges(const EngravingShape& shape, double y);

}  // namespace stavel_layout::shape
