// The program that a unit's one program-change parameter selects. The observation of a plug-in and the reader of
// a worker's snapshot both derive the selection from the parameter's evidence, so they do it through this one rule.
#pragma once

#include <cstdint>

#include "kavlo/vst3/program_identity.h"

namespace kavlo::program_identity {

/// The evidence is judged in order: a negative step count, then a value that is not finite, below zero or above
/// one. A valid value selects the program nearest to the value times the step count, a half rounded away from zero.
[[nodiscard]] ProgramSelection selection_of_program_change(std::int32_t unit_id, const ProgramParameterMetadata& p);

}  // namespace kavlo::program_identity
