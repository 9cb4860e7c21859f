#include "stavel/layout/pages/cross_staff.h"

namespace stavel_layout::pipeline {

std::optional<std::vector<ObjectId>> cross_staff_arpeggio_members(const scene::EngravingSceneBuilder& builder,
                                                                  ObjectId arpeggio) {
    const auto& objects = builder.objects();
    std::vector<ObjectId> members;
    std::set<std::uint8_t> staves;
    for (const scene::Relationship& r : builder.relationships()) {
        if (r.kind != scene::RelationshipKind::ArpeggioNotehead || (r.first != arpeggio && r.second != arpeggio)) {
            continue;
        }
        const ObjectId other = r.first == arpeggio ? r.second : r.first;
        members.push_back(other);
        if (other < objects.size()) {
            staves.insert(objects[other].owner.staff);
        }
    }
    if (staves.size() < 2) {
        return std::nullopt;
    }
    return members;
}

std::set<ObjectId> cross_staff_arpeggio_ids(const scene::EngravingSceneBuilder& builder) {
    std::set<ObjectId> ids;
    for (const scene::PlacedObject& object : builder.objects()) {
        if (object.object_class == collision::ObjectClass::Arpeggio &&
            cross_staff_arpeggio_members(builder, object.id)) {
            ids.insert(object.id);
        }
    }
    return ids;
}

std::set<ObjectId> cross_staff_curve_ids(std::span<const scene::PlacedObject> objects,
                                         const std::map<ObjectId, std::vector<scene::Relationship>>& curve_endpoints) {
    std::set<ObjectId> ids;
    for (const scene::PlacedObject& object : objects) {
        if (object.object_class != collision::ObjectClass::Tie && object.object_class != collision::ObjectClass::Slur) {
            continue;
        }
        std::set<std::uint8_t> staves{object.owner.staff};
        if (const auto found = curve_endpoints.find(object.id); found != curve_endpoints.end()) {
            for (const scene::Relationship& r : found->second) {
                const ObjectId other = r.first == object.id ? r.second : r.first;
                if (other < objects.size() && objects[other].owner.system == object.owner.system &&
                    objects[other].owner.lane == object.owner.lane) {
                    staves.insert(objects[other].owner.staff);
                }
            }
        }
        if (staves.size() >= 2) {
            ids.insert(object.id);
        }
    }
    return ids;
}

}  // namespace stavel_layout::pipeline
