// Two-note tremolos: a start mark on one note and a stop mark on a later note of the same voice, drawn once every
// stem stands as one to five short slanted strokes between the two stems.
#pragma once

#include "stavel/layout/notation/primary_scene.h"

namespace stavel_layout::notation {

void add_two_note_tremolo_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input);

}  // namespace stavel_layout::notation
