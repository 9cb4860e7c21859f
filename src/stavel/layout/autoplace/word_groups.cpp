/*
 * Collects the scene's word-continuation relationships into one member list per originating word
 * and system, then looks up an object by id and, when that id heads a list, returns it with the
 * merged ink and clearance shapes of all members.
 */
#include "stavel/layout/autoplace/word_groups.h"

#include <set>
#include <utility>

namespace stavel_layout::autoplace {

using collision::ObjectId;
using scene::PlacedObject;
using scene::RelationshipKind;
using shape::EngravingShape;

WordGroups word_continuation_groups(const scene::EngravingSceneBuilder& builder) {
    const auto& objects = builder.objects();
    std::map<std::pair<ObjectId, std::uint32_t>, std::set<ObjectId>> sets;
    for (const scene::Relationship& r : builder.relationships()) {
        if (r.kind != RelationshipKind::WordContinuation) {
            continue;
        }
        // The second object's system picks the group: a word with pieces on systems 0 and 1 gives
        // two groups, and the word itself joins only the one on its own system.
        const std::uint32_t system = objects.at(r.second).owner.system;
        auto& members = sets[{r.first, system}];
        members.insert(r.second);
        if (objects.at(r.first).owner.system == system) {
            members.insert(r.first);
        }
    }
    WordGroups groups;
    for (const auto& [key, members] : sets) {
        // A set is created just before its first insert, so `begin()` is valid here.
        groups[*members.begin()] = std::vector<ObjectId>(members.begin(), members.end());
    }
    return groups;
}

std::optional<PlacedObject> word_continuation_object(const scene::EngravingSceneBuilder& builder, ObjectId id,
                                                     const WordGroups& groups) {
    const auto& objects = builder.objects();
    if (id >= objects.size()) {
        return std::nullopt;
    }
    const auto group = groups.find(id);
    // A member that is not its group's smallest id misses here too, and comes back with its own
    // shapes alone.
    if (group == groups.end()) {
        return objects[id];
    }
    std::vector<const EngravingShape*> inks;
    std::vector<const EngravingShape*> collisions;
    for (const ObjectId member : group->second) {
        inks.push_back(&objects.at(member).shapes.shape);
        collisions.push_back(&objects.at(member).shapes.clearance_shape);
    }
    auto ink = EngravingShape::combined_shapes(inks);
    auto collision = EngravingShape::combined_shapes(collisions);
    if (!ink || !collision) {
        return std::nullopt;
    }
    // Only the shapes are replaced; the owner and all else stay those of the object at `id`.
    PlacedObject head = objects[id];
    head.shapes = {std::move(*ink), std::move(*collision)};
    return head;
}

}  // namespace stavel_layout::autoplace
