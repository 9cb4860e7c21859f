// Fermatas that reach the scene as placed elements: each is drawn at its own place unless the articulation scene
// already drew that fermata on its note, and is keyed by the nearest note of its staff that carries a fermata.
#pragma once

#include <span>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/score.h"

namespace stavel_layout::notation {

void add_placed_fermata_scene(scene::EngravingSceneBuilder& builder, const stavel_model::score::Score& score,
                              std::span<const placed::PlacedElement> elements, std::span<const LayoutMeasure> measures,
                              std::span<const lanes::LayoutLane> lanes, const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::notation
