/*
 * Keeps the scene as a placement pass found it, together with the steps noted during that pass, so
 * that the next pass can tell which systems start out unchanged. Opening a pass captures the scene
 * and compares it with the one kept from the last closed pass; closing sorts the noted steps by
 * leader and puts the current pass in the earlier one's place. The comparison starts with no
 * system marked, marks each one touched by a difference, and answers with an empty vector when
 * nothing can be reused.
 */
#include "stavel/layout/autoplace/placement_memory.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::autoplace {

namespace {

using collision::ObjectId;
using shape::same_bits;

bool same_rule(const collision::ClearanceRule& a, const collision::ClearanceRule& b) {
    // Ids are compared by what they point to, so rules built separately can still match; a null id
    // matches only another null.
    const bool same_id = a.id == b.id || (a.id != nullptr && b.id != nullptr && *a.id == *b.id);
    return same_id && same_bits(a.distance, b.distance) && a.first == b.first && a.second == b.second &&
           a.placement == b.placement;
}

bool same_placement(const scene::PlacementValues& a, const scene::PlacementValues& b) {
    return same_bits(a.max_horizontal_travel, b.max_horizontal_travel) &&
           same_bits(a.max_vertical_travel, b.max_vertical_travel) && a.movement == b.movement &&
           a.authored == b.authored;
}

bool same_attachment(const scene::Attachment& a, const scene::Attachment& b) {
    return same_bits(a.point.x, b.point.x) && same_bits(a.point.y, b.point.y) && a.role == b.role &&
           a.source == b.source;
}

bool same_attachments(const shape::SharedList<scene::Attachment>& a, const shape::SharedList<scene::Attachment>& b) {
    if (a == b) {
        return true;
    }
    // A null list counts as empty and equals a list without entries. Equal counts above zero mean
    // that both pointers are set, which makes the dereferences below valid.
    const std::size_t count_a = a ? a->size() : 0;
    const std::size_t count_b = b ? b->size() : 0;
    return count_a == count_b && (count_a == 0 || std::ranges::equal(*a, *b, same_attachment));
}

bool same_allowance(const scene::ContactAllowance& a, const scene::ContactAllowance& b) {
    return a.relationship == b.relationship && a.first == b.first && a.second == b.second && a.reason == b.reason;
}

}  // namespace

PlacementMemory::Placed PlacementMemory::as_found(const scene::EngravingSceneBuilder& builder,
                                                  const collision::ClearanceRules& rules, std::uint16_t move_limit) {
    // These initialisers are matched to the fields of Placed by position, so a field added or
    // moved there has to be followed here.
    Placed placed{rules.rules(),
                  rules.default_rule(),
                  move_limit,
                  {},
                  builder.relationships(),
                  builder.contact_allowances(),
                  builder.annotation_above(),
                  {},
                  {}};
    placed.objects.reserve(builder.objects().size());
    for (const scene::PlacedObject& object : builder.objects()) {
        // The builder's order is kept because repeated_systems uses an ObjectId as the index into
        // this list.
        placed.objects.push_back(
            {object.owner, object.placement_values, object.key, shape::ShapeValue::of(object.shapes.shape),
             shape::ShapeValue::of(object.shapes.clearance_shape), object.attachments, object.object_class});
    }
    return placed;
}

std::vector<bool> PlacementMemory::repeated_systems(const Placed& before, const Placed& now,
                                                    const scene::EngravingSceneBuilder& builder) {
    // Rules are compared in sequence, so the same rules in another order count as changed
    // settings. Settings bear on every system, so one difference leaves nothing to repeat.
    const bool same_settings = before.move_limit == now.move_limit &&
                               same_rule(before.default_rule, now.default_rule) &&
                               std::ranges::equal(before.rules, now.rules, same_rule);
    if (!same_settings) {
        return {};
    }
    const auto& objects = builder.objects();
    std::uint64_t systems = 0;
    for (const ObjectValue& object : before.objects) {
        // The sum is made in 64 bits so that the largest 32-bit index gives a count of 4294967296
        // and does not wrap to 0. Both scenes are counted, which keeps each later index into
        // differs in range.
        systems = std::max<std::uint64_t>(systems, std::uint64_t{object.owner.system} + 1);
    }
    for (const scene::PlacedObject& object : objects) {
        systems = std::max<std::uint64_t>(systems, std::uint64_t{object.owner.system} + 1);
    }
    // A system is an index into the scene's systems, far fewer than its objects; one beyond that reads as none of
    // them, and nothing repeats.
    if (systems > before.objects.size() + objects.size()) {
        return {};
    }
    std::vector<bool> differs(systems, false);
    // An object that is not in both scenes, or not the same, marks its systems in both; an id beyond either scene
    // marks every system, as nothing tells where it stood.
    bool all_differ = false;
    // An object that went from system 2 to system 3 marks both: one lost it and the other gained
    // it.
    const auto mark = [&](ObjectId id) {
        if (id < before.objects.size()) {
            differs[before.objects[id].owner.system] = true;
        }
        if (id < objects.size()) {
            differs[objects[id].owner.system] = true;
        }
        if (id >= before.objects.size() || id >= objects.size()) {
            all_differ = true;
        }
    };
    for (ObjectId id = 0; id < std::max(before.objects.size(), objects.size()); ++id) {
        // With 10 objects before and 11 now, id 10 has no partner; mark then sets all_differ and
        // the whole answer comes out empty.
        if (id >= before.objects.size() || id >= objects.size()) {
            mark(id);
            continue;
        }
        const ObjectValue& was = before.objects[id];
        const scene::PlacedObject& is = objects[id];
        if (!(was.owner == is.owner) || !(was.key == is.key) || was.object_class != is.object_class ||
            !same_placement(was.placement, is.placement_values) || !was.shape.same_as(is.shapes.shape) ||
            !was.clearance_shape.same_as(is.shapes.clearance_shape) ||
            !same_attachments(was.attachments, is.attachments)) {
            mark(id);
        }
    }
    // Relationships are matched by their place in the list. One inserted at the front shifts those
    // behind it, so they may be marked although they only moved; the cost is repeated work, not a
    // stale result.
    for (std::size_t r = 0; r < std::max(before.relationships.size(), now.relationships.size()); ++r) {
        const scene::Relationship* was = r < before.relationships.size() ? &before.relationships[r] : nullptr;
        const scene::Relationship* is = r < now.relationships.size() ? &now.relationships[r] : nullptr;
        if (was == nullptr || is == nullptr || !(*was == *is)) {
            // The ends of the old and the new relationship are both marked, since losing one
            // changes a system as much as gaining one. The pointer is null where that scene's list
            // is shorter.
            for (const scene::Relationship* relationship : {was, is}) {
                if (relationship != nullptr) {
                    mark(relationship->first);
                    mark(relationship->second);
                }
            }
        }
    }
    for (std::size_t a = 0; a < std::max(before.allowances.size(), now.allowances.size()); ++a) {
        const scene::ContactAllowance* was = a < before.allowances.size() ? &before.allowances[a] : nullptr;
        const scene::ContactAllowance* is = a < now.allowances.size() ? &now.allowances[a] : nullptr;
        if (was == nullptr || is == nullptr || !same_allowance(*was, *is)) {
            for (const scene::ContactAllowance* allowance : {was, is}) {
                if (allowance != nullptr) {
                    mark(allowance->first);
                    mark(allowance->second);
                }
            }
        }
    }
    // The side of each direction annotation: one given in only one scene, or another side, differs.
    const auto mark_sides = [&](const std::map<ObjectId, bool>& sides, const std::map<ObjectId, bool>& others) {
        for (const auto& [id, above] : sides) {
            if (const auto other = others.find(id); other == others.end() || other->second != above) {
                mark(id);
            }
        }
    };
    // Each call walks only its first map, so the second call, with the maps swapped, finds the ids
    // that only the present scene has.
    mark_sides(before.annotation_above, now.annotation_above);
    mark_sides(now.annotation_above, before.annotation_above);
    if (all_differ) {
        return {};
    }
    // A system related to one that differs reads what differs (a tuplet's members, say): it differs too, and so on
    // along the relationships.
    for (bool spread = true; spread;) {
        spread = false;
        for (const scene::Relationship& relationship : now.relationships) {
            // The marking above looked only at relationships that changed; an unchanged one may
            // still name an id beyond the objects, and this check comes before it is used as an
            // index.
            if (relationship.first >= objects.size() || relationship.second >= objects.size()) {
                return {};
            }
            const std::uint32_t first = objects[relationship.first].owner.system;
            const std::uint32_t second = objects[relationship.second].owner.system;
            if (differs[first] != differs[second]) {
                differs[first] = true;
                differs[second] = true;
                spread = true;
            }
        }
    }
    // Up to here true meant different; callers get true for a system that repeats.
    differs.flip();
    return differs;
}

void PlacementMemory::open(const scene::EngravingSceneBuilder& builder, const collision::ClearanceRules& rules,
                           std::uint16_t move_limit) {
    // A pass still open is replaced here and its steps are dropped, while before_ stays as it was.
    now_ = as_found(builder, rules, move_limit);
    repeated_ = before_ ? repeated_systems(*before_, *now_, builder) : std::vector<bool>();
}

std::span<const PlacementStep> PlacementMemory::steps_before(ObjectId leader) const {
    if (!before_) {
        return {};
    }
    const auto& leaders = before_->step_leaders;
    // The binary search relies on the order made by close. With leaders 2, 2, 5, leader 2 gives
    // two steps from offset 0, leader 5 one step from offset 2, and leader 4 an empty span. The
    // span points into before_, so it must not be used after the next close.
    const auto range = std::ranges::equal_range(leaders, leader);
    return std::span<const PlacementStep>(before_->steps)
        .subspan(static_cast<std::size_t>(range.begin() - leaders.begin()), range.size());
}

void PlacementMemory::note(ObjectId leader, const PlacementStep& step) {
    if (now_) {
        // The two lists run in parallel: entry k of step_leaders names the group of entry k of
        // steps, so they must grow together.
        now_->steps.push_back(step);
        now_->step_leaders.push_back(leader);
    }
}

void PlacementMemory::close() {
    if (now_) {
        // Chord symbols are placed before the objects of lower ids, so steps are noted out of their leaders' order,
        // while the next pass finds a group's steps by a search over the leaders: they are put in that order, each
        // group's steps keeping their own.
        Placed& placed = *now_;
        std::vector<std::size_t> order(placed.steps.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Indices are sorted so that both lists can follow one order: leaders 7, 7, 3 give the
        // order 2, 0, 1 and become 3, 7, 7. A sort that was not stable could swap the two steps of
        // leader 7.
        std::ranges::stable_sort(order, {}, [&](std::size_t k) { return placed.step_leaders[k]; });
        std::vector<PlacementStep> steps;
        std::vector<ObjectId> leaders;
        steps.reserve(order.size());
        leaders.reserve(order.size());
        for (const std::size_t k : order) {
            steps.push_back(std::move(placed.steps[k]));
            leaders.push_back(placed.step_leaders[k]);
        }
        placed.steps = std::move(steps);
        placed.step_leaders = std::move(leaders);
    }
    // Closing without an open pass empties before_ too, so the next open finds nothing to compare
    // with.
    before_ = std::move(now_);
    // A moved-from optional still holds a value, so without the reset note would go on adding
    // steps to it.
    now_.reset();
    repeated_.clear();
}

}  // namespace stavel_layout::autoplace
