#include "stavel/layout/autoplace/twin_objects.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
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

/// A digest of the words, which tells nearly every object from the others in one word, so that whole keys are
/// compared only where two digests are equal (and so any digest gives the same twins).
template <std::size_t N>
std::uint64_t digest_of(const std::array<std::uint64_t, N>& words) {
    return std::apply([](auto... word) { return scene::IdIndex::digest({word...}); }, words);
}

/// What the object holds in place of its clearance shape: class, placement, box and approximation error. A shape's
/// box and error are worked out from its geometry's and its placement alone, so twins share all of it, and an object
/// that shares it with no other has no twin; it is read without reaching the geometry.
using Placed = std::array<std::uint64_t, 12>;

Placed placed_of(const scene::PlacedObject& object) {
    const shape::EngravingShape& shape = object.shapes.clearance_shape;
    const shape::Bounds& box = shape.bounds();
    const auto t = transform_bits(shape.transform());
    return {t[0],
            t[1],
            t[2],
            t[3],
            t[4],
            t[5],
            std::bit_cast<std::uint64_t>(box.min_x),
            std::bit_cast<std::uint64_t>(box.min_y),
            std::bit_cast<std::uint64_t>(box.max_x),
            std::bit_cast<std::uint64_t>(box.max_y),
            std::bit_cast<std::uint64_t>(shape.approximation_error()),
            static_cast<std::uint64_t>(object.object_class)};
}

/// The placement and class of an object, which all objects of one sketch share.
using Placement = std::array<std::uint64_t, 7>;

Placement placement_of(const scene::PlacedObject& object) {
    const auto t = transform_bits(object.shapes.clearance_shape.transform());
    return {t[0], t[1], t[2], t[3], t[4], t[5], static_cast<std::uint64_t>(object.object_class)};
}

/// Files each object under a key and gives, for each, the first object filed before it under the same key, if any.
template <class Key, class KeyOf>
std::vector<std::optional<std::size_t>> first_alike(std::span<const scene::PlacedObject> objects,
                                                    std::span<const std::size_t> ids, KeyOf&& key_of) {
    std::vector<std::optional<std::size_t>> first(ids.size());
    scene::IdIndex index;
    index.reserve(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const std::size_t id = ids[k];
        const Key key = key_of(objects[id]);
        const std::uint64_t digest = digest_of(key);
        const auto found = index.find(digest, [&](std::uint64_t other) { return key_of(objects[other]) == key; });
        if (found) {
            first[k] = static_cast<std::size_t>(*found);
        } else {
            index.insert(digest, id);
        }
    }
    return first;
}

/// The objects that may have twins, in the order of their ids: those placed as an object is that shares its
/// class, placement, box and error with another (or has no geometry to tell it by). Every object of a sketch is
/// among them when one is, as the limit on the geometries a sketch tells apart counts them all.
std::vector<std::size_t> twin_candidates(std::span<const scene::PlacedObject> objects) {
    // Filed by a digest of the box's corner and the class alone, which nearly always tell an object from the others.
    const auto digest_placed = [&](std::size_t id) {
        const scene::PlacedObject& object = objects[id];
        const shape::Bounds& box = object.shapes.clearance_shape.bounds();
        return scene::IdIndex::digest({std::bit_cast<std::uint64_t>(box.min_x), std::bit_cast<std::uint64_t>(box.min_y),
                                       static_cast<std::uint64_t>(object.object_class)});
    };
    std::vector<bool> alike(objects.size(), false);
    bool any = false;
    scene::IdIndex index;
    index.reserve(objects.size());
    for (std::size_t id = 0; id < objects.size(); ++id) {
        const std::uint64_t digest = digest_placed(id);
        const auto found = index.find(
            digest, [&](std::uint64_t other) { return placed_of(objects[other]) == placed_of(objects[id]); });
        if (found) {
            alike[id] = true;
            alike[*found] = true;
            any = true;
        } else {
            index.insert(digest, id);
        }
        if (!objects[id].shapes.clearance_shape.geometry()) {
            alike[id] = true;
            any = true;
        }
    }
    if (!any) {
        return {};
    }
    std::vector<std::size_t> suspects;
    for (std::size_t id = 0; id < objects.size(); ++id) {
        if (alike[id]) {
            suspects.push_back(id);
        }
    }
    // The placements of the objects that may have twins, each filed once, and every object placed as one of them.
    std::vector<std::size_t> placements;
    const auto placed_as = first_alike<Placement>(objects, suspects, placement_of);
    for (std::size_t k = 0; k < suspects.size(); ++k) {
        if (!placed_as[k]) {
            placements.push_back(suspects[k]);
        }
    }
    scene::IdIndex filed;
    for (const std::size_t id : placements) {
        filed.insert(digest_of(placement_of(objects[id])), id);
    }
    std::vector<std::size_t> candidates;
    for (std::size_t id = 0; id < objects.size(); ++id) {
        const Placement placement = placement_of(objects[id]);
        if (filed.find(digest_of(placement),
                       [&](std::uint64_t other) { return placement_of(objects[other]) == placement; })) {
            candidates.push_back(id);
        }
    }
    return candidates;
}

}  // namespace

Twins::Twins(std::span<const scene::PlacedObject> objects)
    : own_(objects.size(), 0), geometry_(objects.size(), 0), twins_(objects.size(), false) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
        own_[i] = reinterpret_cast<std::uintptr_t>(objects[i].shapes.clearance_shape.geometry().get());
        geometry_[i] = own_[i];
    }
    const std::vector<std::size_t> candidates = twin_candidates(objects);
    // The candidates of each sketch, chained in the order of their ids from the first, which is found by the sketch's
    // digest: no list of all of them is sorted.
    constexpr std::size_t kEndOfChain = std::numeric_limits<std::size_t>::max();
    const auto first_of_sketch = first_alike<Sketch>(objects, candidates, sketch_of);
    std::vector<std::size_t> next(objects.size(), kEndOfChain);
    std::vector<std::size_t> last(objects.size(), kEndOfChain);  ///< of the first of each sketch, its chain's end
    std::vector<std::size_t> firsts;                             ///< the first of each sketch that another shares
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const std::size_t id = candidates[k];
        if (!first_of_sketch[k]) {
            last[id] = id;
            continue;
        }
        const std::size_t first = *first_of_sketch[k];
        if (last[first] == first) {
            firsts.push_back(first);
        }
        next[last[first]] = id;
        last[first] = id;
    }
    // The geometries of a sketch, each with the first object that holds it and how many do; one list for all.
    std::vector<std::pair<std::size_t, std::size_t>> kinds;
    for (const std::size_t first : firsts) {
        kinds.clear();
        for (std::size_t id = first; id != kEndOfChain; id = next[id]) {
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
        for (std::size_t id = first; id != kEndOfChain; id = next[id]) {
            twins_[id] = std::ranges::any_of(
                kinds, [&](const auto& kind) { return kind.second > 1 && geometry_[kind.first] == geometry_[id]; });
        }
    }
}

TwinKey Twins::key(const scene::PlacedObject& object) const {
    const auto own = reinterpret_cast<std::uintptr_t>(object.shapes.clearance_shape.geometry().get());
    const bool known = object.id < own_.size() && own_[object.id] == own;
    return {known ? geometry_[object.id] : own, transform_bits(object.shapes.clearance_shape.transform()),
            object.object_class};
}

}  // namespace stavel_layout::autoplace
