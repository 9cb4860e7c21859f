/*
 * Evens out and separates chains of dynamics and hairpins whose members already stand in the
 * scene. `groups` turns the builder's relationships into connected sets of objects, and both
 * levelling and the parallel pass treat such a set as one unit that moves vertically.
 * `clear_optical_turns` records a turn it has shortened as a relationship, so a call to `groups`
 * made afterwards can join the two hairpins, while one made before cannot. The passes share state
 * through the builder. Here y grows downwards, so away from the staff means a smaller y above it
 * and a larger y below it.
 */
#include "stavel/layout/autoplace/chain_levelling.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/invariant.h"
#include "stavel/layout/annotations/hairpin_shortening.h"

namespace stavel_layout::autoplace {

namespace {

using collision::ObjectClass;
using collision::ObjectId;
using scene::RelationshipKind;

// Height differences up to this count as none, so rounding noise neither moves an object nor bars
// an authored hairpin from its chain.
constexpr double kLevelTolerance = 1e-9;
// An optical turn is considered only while the second hairpin's left edge lies less than this to
// the right of the first one's right edge.
constexpr double kMeetingReach = 0.5;
// The split point stays this far inside the first hairpin's left edge and the second one's right
// edge, so a pair spanning less than 2.5 in total has no place for it.
constexpr double kHairpinKeep = 1.25;
// Taken off on both sides of the split point, which leaves 0.5 between the two hairpins.
constexpr double kSplitGap = 0.25;
constexpr double kMinimumHairpinLength = 1.0;

// Takes the first attachment with this role in list order, or null when there is none. The result
// points into the object's own attachments, so it is fetched again after a move. Expects
// `object.attachments` to be set.
const scene::Attachment* first_anchor(const scene::PlacedObject& object, scene::AnchorRole role) {
    for (const scene::Attachment& attachment : *object.attachments) {
        if (attachment.role == role) {
            return &attachment;
        }
    }
    return nullptr;
}

/// A dynamic's optical centre, or a hairpin segment's start.
const scene::Attachment* chain_anchor(const scene::PlacedObject& object) {
    return first_anchor(
        object, object.object_class == ObjectClass::Dynamic ? scene::AnchorRole::Placement : scene::AnchorRole::Start);
}

// These kinds are the edges of the chain graph. ParallelHairpins is left out on purpose: parallel
// hairpins must keep different heights, and joining them would level one onto the other.
bool joins_chain(RelationshipKind kind) {
    return kind == RelationshipKind::HairpinContinuation || kind == RelationshipKind::ChainLink ||
           kind == RelationshipKind::OpticalTurn;
}

// A side recorded in the builder wins over geometry. Without one, the anchor is compared with the
// middle of the staff band: in a band from 10 to 14 an anchor at 9 is above, and one at exactly 12
// counts as below. Empty when there is neither a record nor an anchor.
std::optional<bool> side_of(const scene::EngravingSceneBuilder& builder, const scene::PlacedObject& object,
                            const shape::Bounds& band) {
    if (const auto found = builder.annotation_above().find(object.id); found != builder.annotation_above().end()) {
        return found->second;
    }
    const scene::Attachment* anchor = chain_anchor(object);
    if (anchor == nullptr) {
        return std::nullopt;
    }
    return anchor->point.y < (band.min_y + band.max_y) / 2.0;
}

}  // namespace

std::vector<std::vector<ObjectId>> groups(const scene::EngravingSceneBuilder& builder) {
    const auto& objects = builder.objects();
    std::map<ObjectId, std::set<ObjectId>> neighbours;
    for (const scene::Relationship& relationship : builder.relationships()) {
        // Relationship ends are used as indices into `objects` below, so ends outside the list are
        // dropped first.
        if (!joins_chain(relationship.kind) || relationship.first >= objects.size() ||
            relationship.second >= objects.size()) {
            continue;
        }
        const auto& a = objects[relationship.first].owner;
        const auto& b = objects[relationship.second].owner;
        // Heights on different systems or staves have nothing in common, so a hairpin continued
        // over a system break falls into separate groups here.
        if (a.system != b.system || a.lane != b.lane || a.staff != b.staff || a.voice != b.voice) {
            continue;
        }
        neighbours[relationship.first].insert(relationship.second);
        neighbours[relationship.second].insert(relationship.first);
    }
    std::vector<std::vector<ObjectId>> result;
    std::set<ObjectId> visited;
    // The map runs in id order, so the first unvisited id is the smallest of its group and becomes
    // the group's front.
    for (const auto& [start, unused] : neighbours) {
        if (visited.contains(start)) {
            continue;
        }
        std::vector<ObjectId> group;
        std::vector<ObjectId> stack{start};
        visited.insert(start);
        // Depth-first walk over the links. An id is marked when pushed, so it enters one group
        // once. Behind the front the order is not sorted: links 3-5 and 3-8 give 3, 8, 5.
        while (!stack.empty()) {
            const ObjectId id = stack.back();
            stack.pop_back();
            group.push_back(id);
            // Links are stored in both directions, so this lookup finds an existing entry and does
            // not grow the map that the outer loop is walking.
            for (const ObjectId next : neighbours[id]) {
                if (visited.insert(next).second) {
                    stack.push_back(next);
                }
            }
        }
        base::invariant(!group.empty(), "nonempty continuation group");
        result.push_back(std::move(group));
    }
    return result;
}

bool level_chains(scene::EngravingSceneBuilder& builder, const StaffBands& bands) {
    return level_chains_after_contacts(builder, bands, {});
}

// Each group is handled in three steps: find the target height, check that every member may go
// there, then move. The checks finish before the first move, so a group that fails one keeps its
// present heights.
bool level_chains_after_contacts(scene::EngravingSceneBuilder& builder, const StaffBands& bands,
                                 const std::set<ObjectId>& contacts) {
    bool moved = false;
    for (const std::vector<ObjectId>& group : groups(builder)) {
        const auto& objects = builder.objects();
        const bool in_contact = std::ranges::any_of(group, [&](ObjectId id) { return contacts.contains(id); });
        const scene::PlacedObject& first = objects[group.front()];
        const auto band = bands.find(staff_key_of(first.owner));
        // The first member's band serves the whole group, since its members share system, lane,
        // staff and voice.
        if (band == bands.end() || chain_anchor(first) == nullptr) {
            continue;
        }
        const auto side = side_of(builder, first, band->second);
        if (!side) {
            continue;
        }
        double target = chain_anchor(first)->point.y;
        bool usable = true;
        for (const ObjectId id : group) {
            const scene::Attachment* anchor = chain_anchor(objects[id]);
            const auto member_side = side_of(builder, objects[id], band->second);
            // Members on opposite sides of the staff have no common outward direction, so such a
            // group is left alone.
            if (anchor == nullptr || member_side != side) {
                usable = false;
                break;
            }
            // Keeps the outermost anchor: above the staff, anchors at 8, 6 and 7 give 6; below it,
            // 20 and 22 give 22. Members therefore move outwards, not towards the staff.
            target = *side ? std::min(target, anchor->point.y) : std::max(target, anchor->point.y);
        }
        if (!usable) {
            continue;
        }
        for (const ObjectId id : group) {
            const scene::PlacedObject& member = objects[id];
            const double d = std::abs(target - chain_anchor(member)->point.y);
            // One member that would exceed its travel limit stops the whole group. Above the staff
            // an authored hairpin also holds its height, unless it is already level or some member
            // of the group is in `contacts`.
            if (d > member.placement_values.max_vertical_travel ||
                (*side && member.object_class == ObjectClass::Hairpin && member.placement_values.authored &&
                 d > kLevelTolerance && !in_contact)) {
                usable = false;
                break;
            }
        }
        if (!usable) {
            continue;
        }
        for (const ObjectId id : group) {
            // The anchor is read afresh from the builder, since earlier turns of this loop have
            // moved objects. Anchors are aligned, not bounding boxes, so a dynamic's optical
            // centre meets the hairpin's start height.
            const double dy = target - chain_anchor(builder.objects()[id])->point.y;
            if (std::abs(dy) > kLevelTolerance && builder.translate_object(id, 0.0, dy)) {
                moved = true;
            }
        }
    }
    return moved;
}

bool clear_optical_turns(scene::EngravingSceneBuilder& builder, const metrics::EngravingMetrics& metrics) {
    bool cleared = false;
    // A copy of the pairs, so the loop does not depend on the builder's own set while it changes
    // the builder.
    const std::set<std::pair<ObjectId, ObjectId>> pairs = builder.optical_turn_pairs();
    for (const auto& [i, j] : pairs) {
        const auto& objects = builder.objects();
        if (i >= objects.size() || j >= objects.size()) {
            continue;
        }
        const scene::PlacedObject& a = objects[i];
        const scene::PlacedObject& b = objects[j];
        if (!a.shapes.clearance_shape.overlaps(b.shapes.clearance_shape)) {
            continue;
        }
        const double ax0 = a.shapes.shape.bounds().min_x;
        const double ax1 = a.shapes.shape.bounds().max_x;
        const double bx0 = b.shapes.shape.bounds().min_x;
        const double bx1 = b.shapes.shape.bounds().max_x;
        const double lo = ax0 + kHairpinKeep;
        const double hi = bx1 - kHairpinKeep;
        if (!(bx0 < ax1 + kMeetingReach) || lo > hi) {
            continue;
        }
        // Halfway between the facing edges, held inside both hairpins. With the first drawn from 0
        // to 10 and the second from 9 to 20, the limits are 1.25 and 18.75 and the split is 9.5;
        // the first then stops at 9.25 and the second starts at 9.75.
        const double split = std::clamp((ax1 + bx0) / 2.0, lo, hi);
        const auto* a_start = first_anchor(a, scene::AnchorRole::Start);
        const auto* a_end = first_anchor(a, scene::AnchorRole::End);
        const auto* b_start = first_anchor(b, scene::AnchorRole::Start);
        const auto* b_end = first_anchor(b, scene::AnchorRole::End);
        if (a_start == nullptr || a_end == nullptr || b_start == nullptr || b_end == nullptr) {
            continue;
        }
        // The anchors shift by as much as the ink edges must, and `min` and `max` keep the
        // estimate from lengthening a hairpin that already stops short of the split.
        const double a_new_end = std::min(a_end->point.x - (ax1 - (split - kSplitGap)), a_end->point.x);
        const double b_new_start = std::max(b_start->point.x + ((split + kSplitGap) - bx0), b_start->point.x);
        // Both remaining lengths are tested before either hairpin is touched, so a pair that would
        // become too short is left as drawn.
        if (a_new_end - a_start->point.x < kMinimumHairpinLength ||
            b_end->point.x - b_new_start < kMinimumHairpinLength) {
            continue;
        }
        // The second hairpin is shortened only after the first call succeeds, and the turn is
        // recorded only when both do.
        if (annotations::shorten_chain_hairpin(builder, i, std::nullopt, split - kSplitGap, kMinimumHairpinLength,
                                               metrics) &&
            annotations::shorten_chain_hairpin(builder, j, split + kSplitGap, std::nullopt, kMinimumHairpinLength,
                                               metrics)) {
            (void)builder.push_relationship(RelationshipKind::OpticalTurn, i, j);
            cleared = true;
        }
    }
    return cleared;
}

// Works on a snapshot of pairs and chains, then makes one or more passes over it. Only heights
// change, so the choice of which hairpin gives way stays the same from pass to pass.
bool clear_parallel_hairpins(scene::EngravingSceneBuilder& builder, double gap) {
    std::set<ObjectId> linked;
    std::vector<std::pair<ObjectId, ObjectId>> pairs;
    for (const scene::Relationship& relationship : builder.relationships()) {
        if (relationship.kind == RelationshipKind::ChainLink || relationship.kind == RelationshipKind::OpticalTurn) {
            linked.insert(relationship.first);
            linked.insert(relationship.second);
        } else if (relationship.kind == RelationshipKind::ParallelHairpins) {
            pairs.emplace_back(relationship.first, relationship.second);
        }
    }
    for (const auto& pair : builder.parallel_hairpin_pairs()) {
        // A pair known from both sources is kept once; a duplicate would also inflate the number
        // of passes.
        if (std::ranges::find(pairs, pair) == pairs.end()) {
            pairs.push_back(pair);
        }
    }
    const auto chain_groups = groups(builder);
    std::map<ObjectId, std::size_t> group_of;
    for (std::size_t g = 0; g < chain_groups.size(); ++g) {
        for (const ObjectId id : chain_groups[g]) {
            group_of[id] = g;
        }
    }
    const auto members = [&](ObjectId id) {
        const auto found = group_of.find(id);
        return found == group_of.end() ? std::vector<ObjectId>{id} : chain_groups[found->second];
    };
    // Grows from the builder's recorded pairs through chains and further pairs until nothing is
    // added. With pair (1, 2) recorded, 2 chained to 4 and another pair (4, 6), the set becomes 1,
    // 2, 4, 6.
    std::set<ObjectId> involved;
    for (const auto& [a, b] : builder.parallel_hairpin_pairs()) {
        involved.insert(a);
        involved.insert(b);
    }
    for (std::size_t before = 0; before != involved.size();) {
        before = involved.size();
        for (const ObjectId id : std::set<ObjectId>(involved)) {
            for (const ObjectId member : members(id)) {
                involved.insert(member);
            }
        }
        for (const auto& [a, b] : pairs) {
            if (involved.contains(a) || involved.contains(b)) {
                involved.insert(a);
                involved.insert(b);
            }
        }
    }
    // Moving one chain can push it into another pair, so there are as many passes as involved
    // pairs, and at least one. The first pass visits all pairs, later ones only the involved.
    const std::size_t passes =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ranges::count_if(
                                     pairs, [&](const auto& p) { return involved.contains(p.first); })));
    std::map<ObjectId, double> given;
    bool any = false;
    const auto& above = builder.annotation_above();
    for (std::size_t pass = 0; pass < passes; ++pass) {
        bool moved = false;
        for (const auto& [a, b] : pairs) {
            if (pass > 0 && !involved.contains(a)) {
                continue;
            }
            const auto group_a = members(a);
            const auto group_b = members(b);
            const auto any_linked = [&](const std::vector<ObjectId>& g) {
                return std::ranges::any_of(g, [&](ObjectId id) { return linked.contains(id); });
            };
            // Chains tied to a dynamic or another hairpin stay where they are. What can move here
            // is a lone hairpin or segments joined by continuations alone.
            if (any_linked(group_a) || any_linked(group_b)) {
                continue;
            }
            const auto& objects = builder.objects();
            const auto side_a = above.find(a);
            const auto side_b = above.find(b);
            if (!objects[a].shapes.clearance_shape.overlaps(objects[b].shapes.clearance_shape) ||
                side_a == above.end() || side_b == above.end() || side_a->second != side_b->second) {
                continue;
            }
            const bool is_above = side_a->second;
            const auto other_side = [&](const std::vector<ObjectId>& g) {
                return std::ranges::any_of(g, [&](ObjectId id) {
                    const auto s = above.find(id);
                    return s != above.end() && s->second != is_above;
                });
            };
            if (other_side(group_a) || other_side(group_b)) {
                continue;
            }
            const auto* ref_a = chain_anchor(objects[a]);
            const auto* ref_b = chain_anchor(objects[b]);
            if (ref_a == nullptr || ref_b == nullptr) {
                continue;
            }
            // Above the staff the hairpin that starts further left moves, below it the one further
            // right; on equal starts `a` moves. With starts at 5 and 8, the first goes up above
            // the staff, and the second goes down below it.
            bool move_a = true;
            if (ref_a->point.x != ref_b->point.x) {
                move_a = is_above ? ref_a->point.x < ref_b->point.x : ref_a->point.x > ref_b->point.x;
            }
            const auto& moving = move_a ? group_a : group_b;
            const auto& fixed = move_a ? group_b : group_a;
            if (is_above &&
                std::ranges::any_of(moving, [&](ObjectId id) { return objects[id].placement_values.authored; })) {
                continue;
            }
            std::vector<shape::EngravingShape> moving_shapes;
            std::vector<shape::EngravingShape> fixed_shapes;
            for (const ObjectId id : moving) {
                moving_shapes.push_back(objects[id].shapes.clearance_shape);
            }
            for (const ObjectId id : fixed) {
                fixed_shapes.push_back(objects[id].shapes.clearance_shape);
            }
            // Distance is measured between whole groups, so the moving chain clears the other
            // chain's members too, not just the one hairpin of this pair.
            const auto moving_union = shape::EngravingShape::union_of(moving_shapes);
            const auto fixed_union = shape::EngravingShape::union_of(fixed_shapes);
            if (!moving_union || !fixed_union) {
                continue;
            }
            const auto found = moving_union->minimum_displacement_with_query_policy(
                *fixed_union, is_above ? shape::MoveDirection::Up : shape::MoveDirection::Down,
                shape::DisplacementQueryPolicy::WithApproximationError, gap);
            if (!found || !std::isfinite(found->distance) || !(found->distance > 0.0)) {
                continue;
            }
            const double d = found->distance;
            // Travel adds up over the passes of this call: with a limit of 2 and 1.5 already
            // given, a further 1.0 is refused for the whole group.
            if (std::ranges::any_of(moving, [&](ObjectId id) {
                    return d + given[id] > objects[id].placement_values.max_vertical_travel;
                })) {
                continue;
            }
            for (const ObjectId id : moving) {
                if (builder.translate_object(id, 0.0, is_above ? -d : d)) {
                    given[id] += d;
                    moved = true;
                    any = true;
                }
            }
        }
        // A pass without a move leaves the scene unchanged, so another would find the same result.
        if (!moved) {
            break;
        }
    }
    return any;
}

}  // namespace stavel_layout::autoplace
