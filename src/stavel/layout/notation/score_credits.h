// The score's credits above its first system, for a layout whose pages do not draw them: credit words by their
// type (titles and subtitles centred on the system, composers at its right edge, other credits at their own x),
// the title, subtitle and composer the credits do not already show, and the direction words so far from their
// staff that they stand for credits, stacked upward.
#pragma once

#include <span>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/score.h"

namespace stavel_layout::notation {

void add_score_credit_scene(scene::EngravingSceneBuilder& builder, const stavel_model::score::Score& score,
                            std::span<const LayoutMeasure> measures, const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::notation
