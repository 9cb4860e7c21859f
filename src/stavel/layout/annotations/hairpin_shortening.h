// Hairpins made to start later or end earlier, so that they stop short of the dynamics and hairpins they meet: the
// drawn edges are stretched between the new ends and the shape, anchors and paint rebuilt in place.
#pragma once

#include <optional>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::annotations {

/// Lets the hairpin's ink begin no earlier than `start_bound` and end no later than `end_bound`; its ends never
/// move outward. True when nothing needed to change or the hairpin was rebuilt; false, changing nothing, when the
/// object is no hairpin segment, would end shorter than `minimum_length` or has paint that cannot be rebuilt.
bool shorten_chain_hairpin(scene::EngravingSceneBuilder& builder, collision::ObjectId hairpin,
                           std::optional<double> start_bound, std::optional<double> end_bound, double minimum_length,
                           const metrics::EngravingMetrics& metrics);

}  // namespace stavel_layout::annotations
