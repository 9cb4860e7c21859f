// The staves of every system: one object per staff and system with the strokes of its visible lines, and a
// paint-less piece of them under each time column, so that later stages find the staff ink one column lies on.
#pragma once

#include "stavel/layout/notation/primary_scene.h"

namespace stavel_layout::notation {

/// Draws the staves first, so that they hold the lowest object ids of the pass. A hidden measure leaves a gap in
/// its staff; the line count in force at a system's first measure holds for the whole system.
void add_staff_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input);

}  // namespace stavel_layout::notation
