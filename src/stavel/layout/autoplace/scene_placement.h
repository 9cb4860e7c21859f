// Automatic placement of the scene's movable objects: each object, or each group of objects that must move
// together, is pushed step by step away from the ink it collides with, by the smallest move that restores the
// clearance of the rules, within its travel budget and the move limit. Every move, and every collision the budget
// does not allow to clear, is recorded.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/autoplace/placement_memory.h"
#include "stavel/layout/autoplace/staff_bands.h"
#include "stavel/layout/collision/collision.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::autoplace {

using collision::ObjectId;
using collision::RelativePlacement;

/// Moves the builder's movable objects clear of the others and returns the records of the moves and of what could
/// not be cleared. With a memory, a system that stands as it stood when the pass before was placed is placed as it
/// was, and what this pass does is kept for the next.
[[nodiscard]] std::vector<collision::CollisionRecord> place_scene_objects(scene::EngravingSceneBuilder& builder,
                                                                          const collision::ClearanceRules& rules,
                                                                          const style::LayoutStyle& style,
                                                                          PlacementMemory* memory = nullptr);

/// The members as one object: a copy of the first whose shapes are the union of the members' shapes; none for no
/// members, a first id outside the scene or shapes that cannot be combined.
[[nodiscard]] std::optional<scene::PlacedObject> coupled_object(const scene::EngravingSceneBuilder& builder,
                                                                std::span<const ObjectId> members);

/// The directions the mover's movement allows away from the obstacle: vertical, horizontal, or vertical then
/// horizontal; arpeggios always move left. Written into `directions`, whose earlier contents are dropped, so that a
/// loop over obstacles keeps one list.
void intended_directions(const scene::PlacedObject& mover, const scene::PlacedObject& obstacle,
                         std::vector<RelativePlacement>& directions);

/// Tuplet brackets of each staff: (system, lane, staff) to their ids.
using TupletsByStaff = std::map<StaffKey, std::vector<ObjectId>>;

/// The side a direction annotation is pushed to: its own recorded side, the side its group agrees on, or for
/// hairpins, pedals and words under a tuplet bracket the side of the staff band its centre lies on.
[[nodiscard]] std::optional<RelativePlacement> direction_annotation_outward_direction(
    const scene::EngravingSceneBuilder& builder, const TupletsByStaff& tuplets, const scene::PlacedObject& mover,
    std::span<const ObjectId> members, const StaffBands& bands);

}  // namespace stavel_layout::autoplace
