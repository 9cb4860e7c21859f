#include "stavel/layout/autoplace/twin_objects.h"

#include <algorithm>
#include <bit>
#include <tuple>
#include <vector>

#include "stavel/layout/geometry/shape_value.h"
#include "stavel/layout/scene/id_index.h"

namespace stavel_layout::autoplace {

namespace {

using shape::ShapeGeometry;

// How many different geometries of one class, place and box are told apart before the rest are left without
// twins, so that a crowd of look-alikes that all differ costs no more than a few comparisons each.
constexpr std::size_t kMostGeometriesCompared = 8;

std::array<std::uint64_t, 6> transform_bits(const shape::ShapeTransform& t) {
    return {std::bit_cast<std::uint64_t>(t.xx), std::bit_cast<std::uint64_t>(t.xy), std::bit_cast<std::uint64_t>(t.yx),
            std::bit_cast<std::uint64_t>(t.yy), std::bit_cast<std::uint64_t>(t.tx), std::bit_cast<std::uint64_t>(t.ty)};
}

/// What two twins must share before their geometries are compared: placement, class and the geometry's box.
using Sketch = std::array<std::uint64_t, 11>;

Sketch sketch_of(const scene::PlacedObject& object) {
    const shape::EngravingShape& shape = object.shapes.clearance_shape;
    shape::Bounds box;
    if (shape.geometry()) {
        box = shape.geometry()->bounds();
    }
    const shape::ShapeTransform& t = shape.transform();
    return {std::bit_cast<std::uint64_t>(t.tx),
            std::bit_cast<std::uint64_t>(t.ty),
            std::bit_cast<std::uint64_t>(box.min_x),
            std::bit_cast<std::uint64_t>(box.min_y),
            std::bit_cast<std::uint64_t>(box.max_x),
            std::bit_cast<std::uint64_t>(box.max_y),
            static_cast<std::uint64_t>(object.object_class),
            std::bit_cast<std::uint64_t>(t.xx),
            std::bit_cast<std::uint64_t>(t.xy),
            std::bit_cast<std::uint64_t>(t.yx),
            std::bit_cast<std::uint64_t>(t.yy)};
}

/// A digest of the sketch, which tells nearly every object from the others in one word, so that the sort compares
/// whole sketches only where two digests are equal (and so any digest gives the same twins).
std::uint64_t digest_of(const Sketch& sketch) {
    return std::apply([](auto... words) { return scene::IdIndex::digest({words...}); }, sketch);
}

}  // namespace

Twins::Twins(std::span<const scene::PlacedObject> objects)
    : own_(objects.size(), 0), geometry_(objects.size(), 0), twins_(objects.size(), false) {
    std::vector<Sketch> sketches;
    sketches.reserve(objects.size());
    // Each object's digest and index, sorted so that objects of one sketch stand together in the order of their ids.
    std::vector<std::pair<std::uint64_t, std::size_t>> sketched;
    sketched.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        own_[i] = reinterpret_cast<std::uintptr_t>(objects[i].shapes.clearance_shape.geometry().get());
        geometry_[i] = own_[i];
        sketches.push_back(sketch_of(objects[i]));
        sketched.emplace_back(digest_of(sketches.back()), i);
    }
    std::ranges::sort(sketched, [&](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return std::tie(sketches[a.second], a.second) < std::tie(sketches[b.second], b.second);
    });
    // The geometries of a run, each with the first object that holds it and how many do; one list for every run.
    std::vector<std::pair<std::size_t, std::size_t>> kinds;
    for (std::size_t start = 0; start < sketched.size();) {
        const Sketch& sketch = sketches[sketched[start].second];
        std::size_t end = start + 1;
        while (end < sketched.size() && sketches[sketched[end].second] == sketch) {
            ++end;
        }
        kinds.clear();
        for (std::size_t k = start; k < end; ++k) {
            const std::size_t id = sketched[k].second;
            const ShapeGeometry* geometry = objects[id].shapes.clearance_shape.geometry().get();
            const auto same = std::ranges::find_if(kinds, [&](const auto& kind) {
                return shape::same_geometry(objects[kind.first].shapes.clearance_shape.geometry().get(), geometry);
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
