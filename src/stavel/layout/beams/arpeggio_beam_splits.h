// A beam that runs into a chord arpeggiated across staves would cross the tall arpeggio sign drawn in front of
// it, so the beam is broken just before that chord: the notes before end their group and the arpeggiated chord
// begins a new one, secondary beams turning into hooks where they lose their partner.
#pragma once

#include "stavel/layout/prepare/onset_groups.h"

namespace stavel_layout::beams {

/// Rewrites the beam marks of the measure's notes around every cross-staff arpeggio; true when any changed.
/// Lanes follow one voice across the staves of the part.
bool split_beams_at_cross_staff_arpeggios(prepare::OnsetGroups& groups);

}  // namespace stavel_layout::beams
