// The tuplets of the primary scene: every note and rest that may carry a tuplet mark is visited in score order,
// tuplets are opened and closed as their marks say, and each closed tuplet becomes a bracket with its label that
// clears the notes it covers and their beam, cut into one object per system it crosses.
#pragma once

#include "stavel/layout/notation/primary_scene.h"

namespace stavel_layout::notation {

void add_tuplet_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input);

}  // namespace stavel_layout::notation
