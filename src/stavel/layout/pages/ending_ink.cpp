/*
 * Measures how far a bracket must be lifted by testing it against only those objects of one staff
 * whose boxes come near it. The first query sorts object ids into lists per staff, and later
 * queries reuse those lists but read the shapes from the builder again. An id doubles as an index
 * into the builder's objects. Moving an object sideways after indexing can break the order that
 * the scan's early stop relies on.
 */
#include "stavel/layout/pages/ending_ink.h"

#include <algorithm>
#include <cmath>

namespace stavel_layout::pages {

namespace {

using collision::ObjectClass;
using scene::SyntheticKind;

/// Whether the object is ink of its staff that an ending bracket above it must clear.
bool is_ink_under_bracket(const scene::PlacedObject& object) {
    if (object.object_class == ObjectClass::Staff || object.object_class == ObjectClass::Barline) {
        return false;
    }
    if (object.key.is_ending_piece()) {
        return false;
    }
    // Objects without a synthetic reference count as ink, as do synthetic ones of other kinds than
    // these three.
    const auto* ref = object.key.synthetic_ref();
    return ref == nullptr || (ref->kind != SyntheticKind::GroupSymbol && ref->kind != SyntheticKind::GroupBarline &&
                              ref->kind != SyntheticKind::StaffLines);
}

}  // namespace

void EndingInk::index() {
    if (indexed_) {
        return;
    }
    indexed_ = true;
    const auto& objects = builder_.objects();
    for (const scene::PlacedObject& object : objects) {
        if (is_ink_under_bracket(object)) {
            by_staff_[{object.owner.system, object.owner.lane, object.owner.staff}].push_back(object.id);
        }
    }
    for (auto& [key, ids] : by_staff_) {
        std::ranges::stable_sort(ids, [&](collision::ObjectId a, collision::ObjectId b) {
            return std::isless(objects[a].shapes.shape.bounds().min_x, objects[b].shapes.shape.bounds().min_x);
        });
    }
}

void EndingInk::for_each_under(std::uint32_t system, std::uint32_t lane, std::uint8_t staff, double x0, double x1,
                               const std::function<void(const scene::PlacedObject&)>& visit) {
    index();
    const auto found = by_staff_.find({system, lane, staff});
    if (found == by_staff_.end()) {
        return;
    }
    const auto& objects = builder_.objects();
    for (const collision::ObjectId id : found->second) {
        const scene::PlacedObject& object = objects[id];
        const shape::Bounds& b = object.shapes.shape.bounds();
        // Left edges ascend, so no later box can reach in either. For a range of 10 to 20, a box
        // from 20 to 25 ends the scan, while one from 4 to 10 is merely skipped, since right edges
        // are unordered.
        if (!(b.min_x < x1)) {
            break;
        }
        if (b.max_x > x0) {
            visit(object);
        }
    }
}

double EndingInk::lift(const shape::EngravingShape& bracket, std::uint32_t system, std::uint32_t lane,
                       std::uint8_t staff, double clearance) {
    const shape::Bounds& reach = bracket.bounds();
    double lift = 0.0;
    // Widened by the clearance, so ink just beside the bracket's ends is tested too.
    for_each_under(system, lane, staff, reach.min_x - clearance, reach.max_x + clearance,
                   [&](const scene::PlacedObject& object) {
                       const auto found = bracket.minimum_displacement_with_query_policy(
                           object.shapes.shape, shape::MoveDirection::Up,
                           shape::DisplacementQueryPolicy::WithApproximationError, clearance);
                       if (found && std::isfinite(found->distance)) {
                           // Each distance is measured from the bracket's original place, so rises
                           // of 2 and 3 give 3, not 5.
                           lift = std::max(lift, found->distance);
                       }
                   });
    return lift;
}

}  // namespace stavel_layout::pages
