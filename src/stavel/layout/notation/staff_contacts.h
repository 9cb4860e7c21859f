// The fixed ink that lies on or across the lines of its own staff: noteheads, stems, beams, rests and the like
// are allowed to touch the staff piece of their column, so that automatic placement and the collision audit
// neither move nor report them.
#pragma once

#include "stavel/layout/notation/primary_scene.h"
#include "stavel/layout/notation/staff_contact_memory.h"

namespace stavel_layout::notation {

/// The closing section of the pass: relates each candidate to the staff pieces it touches, with an allowance. A
/// stem within the general engraving clearance of the lines counts as touching, and so does a beam whose ink
/// reaches them. With a memory, a candidate that stands as it stood in the pass before against the same pieces
/// touches them as it did, and what this pass finds is kept for the next.
void register_staff_contacts(scene::EngravingSceneBuilder& builder, const style::LayoutStyle& style,
                             StaffContactMemory* memory = nullptr);

}  // namespace stavel_layout::notation
