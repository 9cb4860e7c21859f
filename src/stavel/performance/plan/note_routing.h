// The MIDI address of every note: each instrument starts at its normalized address, and the sound changes that move
// it (a device's port; an instrument's channel, bank and program) are replayed in time order, so that a note takes
// the address its instrument has when it starts.
#pragma once

#include <span>
#include <vector>

#include "stavel/performance/normalized_records.h"
#include "stavel/performance/plan/performed_control.h"
#include "stavel/performance/plan/performed_note.h"

namespace stavel_performance::plan {

/// The notes in note order and the controls in control order; a change at a note's very start applies to it.
void assign_note_routing(std::vector<PerformedNote>& notes, std::span<const NormalizedInstrument> instruments,
                         std::span<const PerformedControl> controls);

}  // namespace stavel_performance::plan
