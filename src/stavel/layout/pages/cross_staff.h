// Ink that belongs to several staves at once: arpeggios whose notes lie on two staves, and slurs and ties that
// reach from one staff to another. Staff spacing leaves them out when it measures the ink of each staff.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::pipeline {

using collision::ObjectId;

/// The arpeggio's member notes, in relationship order; none when they lie on fewer than two staves.
[[nodiscard]] std::optional<std::vector<ObjectId>> cross_staff_arpeggio_members(
    const scene::EngravingSceneBuilder& builder, ObjectId arpeggio);

[[nodiscard]] std::set<ObjectId> cross_staff_arpeggio_ids(const scene::EngravingSceneBuilder& builder);

/// The ties and slurs whose own staff and those of their related objects in the same system and lane differ.
[[nodiscard]] std::set<ObjectId> cross_staff_curve_ids(
    std::span<const scene::PlacedObject> objects,
    const std::map<ObjectId, std::vector<scene::Relationship>>& curve_endpoints);

}  // namespace stavel_layout::pipeline
