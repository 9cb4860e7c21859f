// The scene of a layout pass up to its audit: the primary scene of notes and attributes, the probe that sees
// all the ink so that staff spacing can size the gaps, and the final pass of direction marks, curves and marks.
#pragma once

#include "stavel/layout/collision/clearance_rules.h"
#include "stavel/layout/driver/pass.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::pipeline {

/// The clearance rules every scene of a pass is placed and audited by.
[[nodiscard]] collision::ClearanceRules clearance_rules(const style::LayoutStyle& style);

/// The scene up to its audit: the primary scene, the probe that spaces the staves, and the final pass.
[[nodiscard]] scene::EngravingSceneBuilder draw_scene(Pass& pass, const collision::ClearanceRules& rules);

}  // namespace stavel_layout::pipeline
