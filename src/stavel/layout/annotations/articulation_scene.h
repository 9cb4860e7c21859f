// The marks that sit on a chord: articulations, ornaments with their accidentals, and fermatas, gathered per voice
// of each chord into one stack, stacked outward from the notes and their beam, and inserted as one movable object
// related to the chord's noteheads.
#pragma once

#include <span>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::annotations {

/// Draws the mark stacks of every voice of every prepared onset. Runs after the noteheads, stems and beams are in
/// the scene.
void add_articulation_scene(scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets,
                            std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                            const metrics::EngravingMetrics& metrics);

}  // namespace stavel_layout::annotations
