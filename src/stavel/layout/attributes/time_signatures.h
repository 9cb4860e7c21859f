// The time signature that governs each measure column of a score.
#pragma once

#include <cstddef>
#include <vector>

#include "stavel/model/score.h"
#include "stavel/model/time_signature.h"

namespace stavel_layout::attributes {

/// One time signature per measure index below `measure_count`. The first part that writes a time signature in a
/// measure speaks for all parts; a signature at the measure's start governs it, one written later in the measure
/// governs the following measures, and a measure without one inherits its predecessor's. 4/4 before the first
/// signature and in place of any signature of zero length.
[[nodiscard]] std::vector<stavel_model::music::TimeSignature> effective_time_signatures(
    const stavel_model::score::Score& score, std::size_t measure_count);

}  // namespace stavel_layout::attributes
