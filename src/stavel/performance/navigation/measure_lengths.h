// The written length of every measure of a score, as play-order expansion counts it.
#pragma once

#include <vector>

#include "stavel/model/ratio.h"
#include "stavel/model/score.h"
#include "stavel/performance/navigation/navigation_diagnostics.h"

namespace stavel_performance::navigation {

struct MeasureLengths {
    std::vector<stavel_model::ratio::Ratio> quarter_notes;  ///< what the occurrences are laid out with
    std::vector<stavel_model::ratio::Ratio> whole_notes;    ///< where a measure ends, for placing its marks
};

/// The running time signature (4/4 until one is written) gives each measure its length; an implicit measure, an
/// unmeasured one and one whose content is shorter than its meter in every part take their content's. A length that
/// is not positive or cannot be converted becomes one whole note, and notes that start beyond the nominal end
/// lengthen the measure to them, each with a finding. Measure rests count in none of this: they last as long as
/// the rest of the music makes the measure, and a measure of nothing else keeps its meter (or, implicit or
/// unmeasured, takes its rest's length).
[[nodiscard]] MeasureLengths collect_measure_lengths(const stavel_model::score::Score& score,
                                                     NavigationDiagnostics& diagnostics);

}  // namespace stavel_performance::navigation
