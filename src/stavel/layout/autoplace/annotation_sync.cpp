/*
 * Each indexed element is rewritten from the scene object found under its key, and a slur or
 * hairpin is then followed from piece to piece through the continuation relationships. The first
 * piece overwrites the element in its slot and each later one is appended, so the indices in
 * `element_index` stay valid throughout. Heights are turned from scene coordinates into the
 * staff's own, while x is copied as it is.
 */
#include "stavel/layout/autoplace/annotation_sync.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace stavel_layout::autoplace {

namespace {

using collision::ObjectId;
using scene::AnchorRole;
using scene::PlacedObject;

const scene::Attachment* first_anchor(const PlacedObject& object, AnchorRole role) {
    if (!object.attachments) {
        return nullptr;
    }
    const auto found = std::ranges::find(*object.attachments, role, &scene::Attachment::role);
    return found == object.attachments->end() ? nullptr : &*found;
}

/// A spanner element (a slur or curve, or a hairpin) synced by its start and carried on to its later pieces.
bool is_spanner(const placed::PlacedKind& kind) {
    return std::holds_alternative<placed::kind::Slur>(kind) || std::holds_alternative<placed::kind::Hairpin>(kind);
}

}  // namespace

void sync_annotation_geometry(std::vector<placed::PlacedElement>& elements,
                              const std::map<scene::ObjectKey, std::size_t>& element_index,
                              const scene::EngravingSceneBuilder& builder,
                              std::span<const SystemStaffPlacement> placements) {
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, const SystemStaffPlacement*> staves;
    for (const SystemStaffPlacement& p : placements) {
        staves[{p.system, p.lane, p.staff}] = &p;
    }
    // Each piece leads to at most one successor; a later relationship with the same first object
    // replaces the earlier.
    std::map<ObjectId, ObjectId> next;
    for (const scene::Relationship& r : builder.relationships()) {
        if (r.kind == scene::RelationshipKind::CurveContinuation ||
            r.kind == scene::RelationshipKind::HairpinContinuation) {
            next[r.first] = r.second;
        }
    }
    const auto& objects = builder.objects();
    const auto& sides = builder.annotation_above();
    for (const auto& [key, index] : element_index) {
        const auto first = builder.object_id(key);
        if (!first) {
            continue;
        }
        // A copy, not a reference: the slot is overwritten by the first piece, and appending may
        // reallocate the vector, while later pieces still start from the original fields.
        const placed::PlacedElement model = elements[index];
        const bool spanner = is_spanner(model.kind);
        std::set<ObjectId> visited;
        ObjectId current = *first;
        bool replaced = false;
        // Stops at an object met before, so continuations that form a ring cannot loop forever.
        while (visited.insert(current).second) {
            const PlacedObject& object = objects[current];
            const auto staff = staves.find({object.owner.system, object.owner.lane, object.owner.staff});
            const scene::Attachment* anchor = first_anchor(object, spanner ? AnchorRole::Start : AnchorRole::Reference);
            // Without a staff or anchor the walk ends here: an element not yet replaced keeps its
            // old geometry, and pieces already written stay.
            if (staff == staves.end() || anchor == nullptr) {
                break;
            }
            const SystemStaffPlacement& placement = *staff->second;
            // With the lane at y 10 and a scale of 0.5, a scene y of 30 becomes 40 on the staff.
            const auto to_staff = [&](double y) { return (y - placement.staff_lane_y) / placement.scale; };
            placed::PlacedElement element = model;
            element.part = object.owner.lane;
            element.staff = object.owner.staff;
            element.x = anchor->point.x;
            element.y = to_staff(anchor->point.y);
            const scene::Attachment* end = first_anchor(object, AnchorRole::End);
            // Looked up for each piece, so the pieces of one hairpin may lie on different sides;
            // without an entry the model's side stays.
            const auto side = sides.find(current);
            std::visit(
                [&](auto& kind) {
                    using T = std::decay_t<decltype(kind)>;
                    if constexpr (std::is_same_v<T, placed::kind::Slur>) {
                        kind.start_x = anchor->point.x;
                        // A piece without an end anchor keeps the end of the original element.
                        if (end != nullptr) {
                            kind.end_x = end->point.x;
                            kind.end_y = to_staff(end->point.y);
                        }
                    } else if constexpr (std::is_same_v<T, placed::kind::Hairpin>) {
                        kind.start_x = anchor->point.x;
                        if (end != nullptr) {
                            kind.end_x = end->point.x;
                        }
                        if (side != sides.end()) {
                            kind.above = side->second;
                        }
                    } else if constexpr (std::is_same_v<T, placed::kind::Dynamic> ||
                                         std::is_same_v<T, placed::kind::Text>) {
                        if (side != sides.end()) {
                            kind.above = side->second;
                        }
                    }
                },
                element.kind);
            if (replaced) {
                elements.push_back(std::move(element));
            } else {
                elements[index] = std::move(element);
                replaced = true;
            }
            const auto successor = next.find(current);
            // Anything but a slur or hairpin ends after its one object, even if a continuation
            // names it.
            if (!spanner || successor == next.end()) {
                break;
            }
            current = successor->second;
        }
    }
}

}  // namespace stavel_layout::autoplace
