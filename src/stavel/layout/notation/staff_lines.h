// The staves of every system: one object per staff and system with the strokes of its visible lines, and a
// paint-less piece of them under each time column, so that later stages find the staff ink one column lies on.
#pragma once

#include "stavel/layout/notation/primary_scene.h"

namespace stavel_layout::notation {

/// Draws the staves first, so that they hold the lowest object ids of the pass. A hidden measure leaves a gap in
/// its staff, and each measure draws the line count in force in it, so a count changed within a system changes at
/// the barline.
void add_staff_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input);

}  // namespace stavel_layout::notation
