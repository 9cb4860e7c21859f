#include "stavel/layout/notation/primary_scene.h"

#include "stavel/layout/notation/base_symbol_scene.h"
#include "stavel/layout/notation/beam_scene.h"
#include "stavel/layout/notation/chord_scene.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/notation/staff_contacts.h"
#include "stavel/layout/notation/staff_lines.h"
#include "stavel/layout/notation/tuplet_scene.h"
#include "stavel/layout/notation/two_note_tremolos.h"

namespace stavel_layout::notation {

PrimaryScene build_primary_scene(const PrimarySceneInput& input) {
    PrimaryScene scene{scene::EngravingSceneBuilder::with_measure_systems(measure_systems(input.measures)), {}};
    add_staff_scene(scene.builder, input);
    add_base_symbol_scene(scene.builder, input);
    add_chord_scene(scene, input);
    add_two_note_tremolo_scene(scene.builder, input);
    add_beam_scene(scene.builder, input);
    add_tuplet_scene(scene.builder, input);
    register_staff_contacts(scene.builder, input.style);
    return scene;
}

}  // namespace stavel_layout::notation
