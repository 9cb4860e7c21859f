// One stem direction for every beam group of a measure, chosen before the chord solver runs: the direction the
// score writes when its written stems agree; a group that crosses between staves is kneed, its upper staff's stems
// down and its lower staff's up; on a staff that two voices share, its voice's side; else the side away from the note
// farthest from the middle line. A note beamed on its own follows the nearest beam phrase within one contextual beat.
#pragma once

#include "stavel/layout/prepare/onset_groups.h"
#include "stavel/model/time_signature.h"

namespace stavel_layout::beams {

/// Writes the chosen direction into every note of a beam group whose stem the score leaves open. Lanes are one
/// voice, over every staff it beams across; groups come from the primary beam marks.
void normalize_beam_stem_directions(prepare::OnsetGroups& groups, const stavel_model::music::TimeSignature& time);

}  // namespace stavel_layout::beams
