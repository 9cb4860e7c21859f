// The part names and abbreviations that open systems, shaped once per layout pass for the openings to place.
#pragma once

#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/model/score.h"

namespace stavel_layout::prepare {

/// Per part its name and then its abbreviation: the part's own display texts, else its first instrument's, else
/// its plain name and abbreviation (the abbreviation falling back to the name); labels not to be printed are left
/// out.
[[nodiscard]] std::vector<PreparedOpeningLabel> prepare_opening_labels(const stavel_model::score::Score& score,
                                                                       const metrics::EngravingMetrics& metrics);

}  // namespace stavel_layout::prepare
