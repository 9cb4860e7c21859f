// Lanes restacked on the ink they draw, for the lane strips of the studio view: every lane exactly as tall as its
// ink, neighbours as close as the standard distance between their staves allows, and barlines that join grouped
// lanes cut into one piece per lane.
#pragma once

#include <vector>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/score.h"

namespace stavel_layout::strip {

/// Restacks the lanes from the first lane's top; the y where the last lane ends.
double stack_lanes_on_ink(scene::EngravingSceneBuilder& builder, const stavel_model::score::Score& score,
                          std::vector<lanes::LayoutLane>& lanes, std::vector<collision::CollisionRecord>& collisions,
                          std::vector<SystemStaffPlacement>& placements);

}  // namespace stavel_layout::strip
