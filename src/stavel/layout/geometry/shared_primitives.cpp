/*
 * Builds one geometry from many primitives, moving them into a single shared list that each
 * component then points into.
 */
#include "stavel/layout/geometry/shared_primitives.h"

#include <memory>
#include <utility>

namespace stavel_layout::shape {

std::optional<ShapeGeometry> geometry_of_primitives(std::vector<ShapePrimitive> primitives) {
    const auto held = std::make_shared<const std::vector<ShapePrimitive>>(std::move(primitives));
    std::vector<ShapeComponent> components;
    components.reserve(held->size());
    for (const ShapePrimitive& primitive : *held) {
        // The aliasing constructor points at one primitive but shares ownership of the whole list.
        // The list is const and never grows, so these addresses stay valid.
        auto component =
            ShapeComponent::make(std::shared_ptr<const ShapePrimitive>(held, &primitive), ShapeTransform::identity());
        if (!component) {
            return std::nullopt;
        }
        components.push_back(std::move(*component));
    }
    return ShapeGeometry::make(std::move(components));
}

}  // namespace stavel_layout::shape
