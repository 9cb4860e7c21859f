#include "kavlo/vst3/program_selection.h"

#include <cmath>

namespace kavlo::program_identity {

ProgramSelection selection_of_program_change(std::int32_t unit_id, const ProgramParameterMetadata& p) {
    ProgramSelection selection;
    selection.unit_id = unit_id;
    selection.normalized_value = p.normalized_value;
    selection.parameter_id = p.id;
    selection.step_count = p.step_count;
    const double v = p.normalized_value;
    if (p.step_count < 0) {
        selection.validity = ProgramSelectionValidity::NegativeStepCount;
    } else if (!std::isfinite(v)) {
        selection.validity = ProgramSelectionValidity::NonFiniteValue;
    } else if (v < 0) {
        selection.validity = ProgramSelectionValidity::ValueBelowZero;
    } else if (v > 1) {
        selection.validity = ProgramSelectionValidity::ValueAboveOne;
    } else {
        // A value within [0, 1] times a step count that fits 32 bits gives at most the step count itself, so the
        // rounded index always fits.
        selection.validity = ProgramSelectionValidity::Valid;
        selection.program_index = static_cast<std::int32_t>(std::round(v * p.step_count));
    }
    return selection;
}

}  // namespace kavlo::program_identity
