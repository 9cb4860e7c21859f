#include "stavel/layout/autoplace/scene_skylines.h"

#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::autoplace {

namespace {

using collision::ObjectClass;
using collision::ObjectId;
using collision::SkylineKey;
using collision::SkylineSide;

constexpr double kTolerance = 1e-9;

bool contributes(const scene::PlacedObject& object, const std::set<ObjectId>& excluded) {
    if (object.object_class == ObjectClass::Barline || excluded.contains(object.id)) {
        return false;
    }
    if (const scene::SyntheticRef* synthetic = object.key.synthetic_ref()) {
        return synthetic->kind != scene::SyntheticKind::GroupSymbol &&
               synthetic->kind != scene::SyntheticKind::GroupBarline;
    }
    return true;
}

// Ink that joins notes across staves counts for every staff it reaches.
bool spans_staves(ObjectClass object_class) {
    return object_class == ObjectClass::Beam || object_class == ObjectClass::Tie || object_class == ObjectClass::Slur ||
           object_class == ObjectClass::Tuplet || object_class == ObjectClass::Arpeggio;
}

void rebuild(scene::EngravingSceneBuilder& builder, const std::set<ObjectId>& excluded,
             std::optional<std::span<const double>> system_offsets) {
    builder.clear_skylines();
    const auto& objects = builder.objects();
    std::vector<const scene::PlacedObject*> selected;
    std::vector<bool> is_selected(objects.size(), false);
    for (const scene::PlacedObject& object : objects) {
        if (contributes(object, excluded)) {
            selected.push_back(&object);
            is_selected[object.id] = true;
        }
    }
    std::vector<std::vector<ObjectId>> neighbours(objects.size());
    for (const scene::Relationship& relationship : builder.relationships()) {
        if (relationship.first < objects.size() && relationship.second < objects.size()) {
            neighbours[relationship.first].push_back(relationship.second);
            neighbours[relationship.second].push_back(relationship.first);
        }
    }
    // Bands of the selected staff objects, per (system, lane), in staff order.
    std::map<std::tuple<std::uint32_t, std::uint32_t>, std::map<std::uint8_t, shape::Bounds>> bands;
    for (const scene::PlacedObject* object : selected) {
        if (object->object_class != ObjectClass::Staff) {
            continue;
        }
        auto& lane = bands[{object->owner.system, object->owner.lane}];
        const shape::Bounds& box = object->shapes.clearance_shape.bounds();
        const auto [it, inserted] = lane.try_emplace(object->owner.staff, box);
        if (!inserted) {
            it->second = it->second.united(box);
        }
    }

    std::map<SkylineKey, collision::Skyline> skylines;
    for (const scene::PlacedObject* object : selected) {
        shape::EngravingShape shape = object->shapes.clearance_shape;
        if (system_offsets) {
            if (object->owner.system >= system_offsets->size()) {
                continue;
            }
            shape::ShapeTransform moved = shape.transform();
            moved.ty += (*system_offsets)[object->owner.system];
            // A system that stays where it is keeps the object's own shape, and with it the collision structures
            // its earlier queries built; a shape made anew would build them all again.
            if (!shape::same_bits(moved.ty, shape.transform().ty)) {
                auto placed = shape::EngravingShape::make(shape.geometry(), moved);
                if (!placed) {
                    continue;
                }
                shape = std::move(*placed);
            }
        }
        std::set<std::uint8_t> staves{object->owner.staff};
        if (spans_staves(object->object_class)) {
            for (const ObjectId other : neighbours[object->id]) {
                const scene::PlacedObject& neighbour = objects[other];
                if (neighbour.owner.system == object->owner.system && neighbour.owner.lane == object->owner.lane) {
                    staves.insert(neighbour.owner.staff);
                }
            }
            const shape::Bounds& box = object->shapes.clearance_shape.bounds();
            if (const auto lane = bands.find({object->owner.system, object->owner.lane}); lane != bands.end()) {
                for (const auto& [staff, band] : lane->second) {
                    if (box.max_y > band.min_y + kTolerance && box.min_y < band.max_y - kTolerance) {
                        staves.insert(staff);
                    }
                }
            }
        }
        const collision::CollisionParticipant participant{object->owner, object->id, object->object_class};
        for (const std::uint8_t staff : staves) {
            for (const SkylineSide side : {SkylineSide::Below, SkylineSide::Above}) {
                const SkylineKey key{object->owner.system, object->owner.lane, staff, side};
                auto& skyline = skylines[key];
                skyline.key = key;
                skyline.entries.push_back({participant, shape, staff});
            }
        }
    }
    for (auto& [key, skyline] : skylines) {
        skyline.sort_entries();
        // The entries were gathered one at a time; the scene keeps its skylines for the rest of the layout, without
        // the spare room of that growth.
        skyline.entries.shrink_to_fit();
        builder.push_skyline(std::move(skyline));
    }
}

}  // namespace

void rebuild_scene_skylines(scene::EngravingSceneBuilder& builder) {
    rebuild(builder, {}, std::nullopt);
}

void rebuild_score_space_spacing_skylines_excluding(scene::EngravingSceneBuilder& builder,
                                                    const std::set<ObjectId>& excluded,
                                                    std::span<const double> system_offsets) {
    rebuild(builder, excluded, system_offsets);
}

}  // namespace stavel_layout::autoplace
