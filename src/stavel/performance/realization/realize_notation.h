// Notation realization: written grace notes, arpeggios, tremolos and ornaments become timed notes of the plan.
// The passes run in a fixed order over one working list; the result is sealed in the plan's note order with dense
// ids and a tie-member list rebuilt note by note.
#pragma once

#include "base/result.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/plan/notation_stages.h"
#include "stavel/performance/plan/note_materialization.h"

namespace stavel_performance::realization {

/// The written notes with their notation realized, as the options ask. Fails only when a strict compile cannot
/// admit a pattern under the plan's limits; every other problem leaves the notes concerned as written and is
/// reported.
[[nodiscard]] base::Result<plan::MaterializedNotes, options::PerformanceCompileError> realize_notation(
    const plan::RealizationContext& context, plan::MaterializedNotes written);

}  // namespace stavel_performance::realization
