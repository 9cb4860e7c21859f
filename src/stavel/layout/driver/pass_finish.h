// What only the pass the driver keeps is given: the part names and measure numbers, the lanes' final extents, the
// systems stacked onto pages, and the scene's close.
#pragma once

#include "stavel/layout/driver/pass.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::pipeline {

/// The part names before the systems and the measure numbers over them: they only add objects of their own, which no
/// decision on another pass reads, so only the pass that is kept is given them.
void label_systems(Pass& pass, scene::EngravingSceneBuilder& builder);

/// The lanes' extents and group symbols, the systems' heights, and the systems stacked onto pages (or one long strip).
void compose_pages(Pass& pass, scene::EngravingSceneBuilder& builder, bool paginated);

/// The scene closes with its collisions in order and the annotations following the objects they describe.
void finish_scene(Pass& pass, scene::EngravingSceneBuilder builder);

}  // namespace stavel_layout::pipeline
