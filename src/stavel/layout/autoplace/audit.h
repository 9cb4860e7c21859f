// The final audit of a layout pass: every pair of nearby objects is checked against the clearance rules without
// moving anything; what still collides is recorded as unresolved, what touches by permission as an allowed contact.
#pragma once

#include <optional>
#include <vector>

#include "stavel/layout/autoplace/pair_measure.h"

namespace stavel_layout::autoplace {

struct ClearanceViolation {
    const scene::PlacedObject* first = nullptr;  ///< the object that would have to move
    const scene::PlacedObject* second = nullptr;
    DirectionalDisplacement found;
};

/// Whether the two objects come closer than their rule allows, the pair ordered so that a tie or slur, then an
/// accidental, a dot or a beam, is the one that would move.
[[nodiscard]] std::optional<ClearanceViolation> pair_clearance_violation(const scene::PlacedObject& a,
                                                                         const scene::PlacedObject& b,
                                                                         const collision::ClearanceRules& rules);

/// Appends the remaining collisions and the permitted contacts that touch to `records`, reports each pair that only
/// the general rule covered, and sorts the records by their participants' ids and rule. Of a large pile of twins
/// (objects alike to the bit, lying on one another) each member is recorded against the first few of the pile only.
void audit_scene_without_skyline_rebuild(scene::EngravingSceneBuilder& builder, const collision::ClearanceRules& rules,
                                         std::vector<collision::CollisionRecord>& records);

/// How many records of the list are collisions nothing cleared.
[[nodiscard]] std::size_t unresolved_collisions(const std::vector<collision::CollisionRecord>& records);

}  // namespace stavel_layout::autoplace
