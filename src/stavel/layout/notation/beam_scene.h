// The beams of the primary scene: drawn after every chord and two-note tremolo, because a beam must clear the ink
// already in the scene and lengthens or shortens the stems it joins. The beamed stems of each part, measure and
// voice are grouped by their beam marks and solved in order, each settled group obstructing the next; a note beamed
// on its own follows the slant of its nearest phrase where it can, and the scene says why where it cannot.
#pragma once

#include "stavel/layout/notation/primary_scene.h"

namespace stavel_layout::notation {

void add_beam_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input);

}  // namespace stavel_layout::notation
