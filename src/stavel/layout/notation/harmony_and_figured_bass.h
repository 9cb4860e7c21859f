// Chord symbols above or below their staff, and figured bass: one text per figure, stacked under the bass (or above
// the staff), the slash, backslash or vertical stroke a figure's suffix asks for, and the figures' extension lines,
// which may run over several events and systems. The texts are shaped and inserted by the annotation scene; this
// decides where they go and draws the strokes and lines.
#pragma once

#include <span>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::notation {

void add_harmony_scene(scene::EngravingSceneBuilder& builder, const stavel_model::score::Score& score,
                       std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                       const style::LayoutStyle& style, const metrics::EngravingMetrics& font);

void add_figured_bass_scene(scene::EngravingSceneBuilder& builder, const stavel_model::score::Score& score,
                            std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                            const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::notation
