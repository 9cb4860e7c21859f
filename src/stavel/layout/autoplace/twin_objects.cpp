#include "stavel/layout/autoplace/twin_objects.h"

#include <algorithm>
#include <bit>

namespace stavel_layout::autoplace {

TwinKey twin_key(const scene::PlacedObject& object) {
    const shape::EngravingShape& shape = object.shapes.clearance_shape;
    const shape::ShapeTransform& t = shape.transform();
    return {
        reinterpret_cast<std::uintptr_t>(shape.geometry().get()),
        {std::bit_cast<std::uint64_t>(t.xx), std::bit_cast<std::uint64_t>(t.xy), std::bit_cast<std::uint64_t>(t.yx),
         std::bit_cast<std::uint64_t>(t.yy), std::bit_cast<std::uint64_t>(t.tx), std::bit_cast<std::uint64_t>(t.ty)},
        object.object_class};
}

std::vector<bool> objects_with_twins(std::span<const scene::PlacedObject> objects) {
    std::vector<std::pair<TwinKey, std::size_t>> keyed;
    keyed.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        keyed.emplace_back(twin_key(objects[i]), i);
    }
    std::ranges::sort(keyed);
    std::vector<bool> twins(objects.size(), false);
    for (std::size_t i = 1; i < keyed.size(); ++i) {
        if (keyed[i].first == keyed[i - 1].first) {
            twins[keyed[i].second] = true;
            twins[keyed[i - 1].second] = true;
        }
    }
    return twins;
}

}  // namespace stavel_layout::autoplace
