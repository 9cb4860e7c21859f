// Hairpins that run into words of their own staff, shortened so that they stop a gap short of them.
#pragma once

#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::autoplace {

/// Shortens hairpins that run into words of their staff so that they stop the gap short of them.
void trim_hairpin_span(scene::EngravingSceneBuilder& builder, double gap, double minimum_length);

}  // namespace stavel_layout::autoplace
