#include "stavel/layout/autoplace/twin_objects.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <variant>

namespace stavel_layout::autoplace {

namespace {

using shape::ShapeGeometry;
using shape::ShapePrimitive;

// How many different geometries of one class, place and box are told apart before the rest are left without
// twins, so that a crowd of look-alikes that all differ costs no more than a few comparisons each.
constexpr std::size_t kMostGeometriesCompared = 8;

template <class T>
bool same_bits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(double) == 0);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
bool same_list(const shape::SharedList<T>& a, const shape::SharedList<T>& b) {
    if (a == b) {
        return true;
    }
    if (!a || !b || a->size() != b->size()) {
        return false;
    }
    return a->empty() || std::memcmp(a->data(), b->data(), a->size() * sizeof(T)) == 0;
}

bool same_primitive(const ShapePrimitive& a, const ShapePrimitive& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* box = std::get_if<shape::Bounds>(&a)) {
        return same_bits(*box, std::get<shape::Bounds>(b));
    }
    if (const auto* polygon = std::get_if<shape::ConvexPolygon>(&a)) {
        return same_list(polygon->points(), std::get<shape::ConvexPolygon>(b).points());
    }
    if (const auto* envelope = std::get_if<shape::Envelope>(&a)) {
        return same_list(envelope->samples, std::get<shape::Envelope>(b).samples);
    }
    const auto& outline = std::get<shape::FlattenedOutline>(a);
    const auto& other = std::get<shape::FlattenedOutline>(b);
    if (outline.contours() == other.contours()) {
        return true;
    }
    if (!outline.contours() || !other.contours() || outline.contours()->size() != other.contours()->size()) {
        return false;
    }
    for (std::size_t i = 0; i < outline.contours()->size(); ++i) {
        if (!same_list((*outline.contours())[i].points(), (*other.contours())[i].points())) {
            return false;
        }
    }
    return true;
}

bool same_geometry(const ShapeGeometry* a, const ShapeGeometry* b) {
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr || !same_bits(a->bounds(), b->bounds()) ||
        !same_bits(a->approximation_error(), b->approximation_error())) {
        return false;
    }
    const auto& first = a->components();
    const auto& second = b->components();
    if (first == second) {
        return true;
    }
    if (!first || !second || first->size() != second->size()) {
        return false;
    }
    for (std::size_t i = 0; i < first->size(); ++i) {
        const shape::ShapeComponent& x = (*first)[i];
        const shape::ShapeComponent& y = (*second)[i];
        if (!same_bits(x.transform(), y.transform()) ||
            (x.primitive() != y.primitive() &&
             (!x.primitive() || !y.primitive() || !same_primitive(*x.primitive(), *y.primitive())))) {
            return false;
        }
    }
    return true;
}

std::array<std::uint64_t, 6> transform_bits(const shape::ShapeTransform& t) {
    return {std::bit_cast<std::uint64_t>(t.xx), std::bit_cast<std::uint64_t>(t.xy), std::bit_cast<std::uint64_t>(t.yx),
            std::bit_cast<std::uint64_t>(t.yy), std::bit_cast<std::uint64_t>(t.tx), std::bit_cast<std::uint64_t>(t.ty)};
}

/// What two twins must share before their geometries are compared: class, placement and the geometry's box.
using Sketch = std::tuple<collision::ObjectClass, std::array<std::uint64_t, 6>, std::array<std::uint64_t, 4>>;

Sketch sketch_of(const scene::PlacedObject& object) {
    const shape::EngravingShape& shape = object.shapes.clearance_shape;
    shape::Bounds box;
    if (shape.geometry()) {
        box = shape.geometry()->bounds();
    }
    return {object.object_class,
            transform_bits(shape.transform()),
            {std::bit_cast<std::uint64_t>(box.min_x), std::bit_cast<std::uint64_t>(box.min_y),
             std::bit_cast<std::uint64_t>(box.max_x), std::bit_cast<std::uint64_t>(box.max_y)}};
}

}  // namespace

Twins::Twins(std::span<const scene::PlacedObject> objects)
    : own_(objects.size(), 0), geometry_(objects.size(), 0), twins_(objects.size(), false) {
    std::vector<std::pair<Sketch, std::size_t>> sketched;
    sketched.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        own_[i] = reinterpret_cast<std::uintptr_t>(objects[i].shapes.clearance_shape.geometry().get());
        geometry_[i] = own_[i];
        sketched.emplace_back(sketch_of(objects[i]), i);
    }
    std::ranges::sort(sketched);
    for (std::size_t start = 0; start < sketched.size();) {
        std::size_t end = start + 1;
        while (end < sketched.size() && sketched[end].first == sketched[start].first) {
            ++end;
        }
        // The geometries of the run, each with the first object that holds it and how many do.
        std::vector<std::pair<std::size_t, std::size_t>> kinds;
        for (std::size_t k = start; k < end; ++k) {
            const std::size_t id = sketched[k].second;
            const ShapeGeometry* geometry = objects[id].shapes.clearance_shape.geometry().get();
            const auto same = std::ranges::find_if(kinds, [&](const auto& kind) {
                return same_geometry(objects[kind.first].shapes.clearance_shape.geometry().get(), geometry);
            });
            if (same != kinds.end()) {
                geometry_[id] = geometry_[same->first];
                ++same->second;
            } else if (kinds.size() < kMostGeometriesCompared) {
                kinds.emplace_back(id, 1);
            }
        }
        for (std::size_t k = start; k < end; ++k) {
            const std::size_t id = sketched[k].second;
            twins_[id] = std::ranges::any_of(
                kinds, [&](const auto& kind) { return kind.second > 1 && geometry_[kind.first] == geometry_[id]; });
        }
        start = end;
    }
}

TwinKey Twins::key(const scene::PlacedObject& object) const {
    const auto own = reinterpret_cast<std::uintptr_t>(object.shapes.clearance_shape.geometry().get());
    const bool known = object.id < own_.size() && own_[object.id] == own;
    return {known ? geometry_[object.id] : own, transform_bits(object.shapes.clearance_shape.transform()),
            object.object_class};
}

}  // namespace stavel_layout::autoplace
