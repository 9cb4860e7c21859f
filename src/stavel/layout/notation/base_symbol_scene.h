// The symbols that stand on a staff by themselves, as scene objects matched to the score events they show: each
// placed rest, repeat, clef, key, time or metronome mark takes the nearest event of its kind that has not yet been
// shown as often as it may be, so that its key and owner point back to the score; one without such an event gets a
// key of its own and the owner of the column it stands in.
#pragma once

#include "stavel/layout/notation/primary_scene.h"

namespace stavel_layout::notation {

void add_base_symbol_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input);

}  // namespace stavel_layout::notation
