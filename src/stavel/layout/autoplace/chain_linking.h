// Dynamics and hairpins that follow one another on a staff read as one gesture (p, crescendo, f; a crescendo
// turning into a diminuendo). Chain linking records which marks belong together and shortens hairpins so that
// they stop short of the marks they meet.
#pragma once

#include <span>

#include "stavel/layout/autoplace/chain_endpoint.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/score.h"

namespace stavel_layout::autoplace {

/// Links the endpoints' marks that meet at one position, dynamics inside a hairpin's span, opposite hairpins that
/// overlap, and parallel hairpins; records optical turns for later clearing; shortens the hairpins that meet.
void link_endpoints(scene::EngravingSceneBuilder& builder, const stavel_model::score::Score& score,
                    std::span<const ChainEndpoint> endpoints, const metrics::EngravingMetrics& metrics);

}  // namespace stavel_layout::autoplace
