// The technical marks of notes: bowings, harmonics, mutes, tonguings, heel and toe, tapping, fingerings, string and
// fret numbers and marks named only by their element, stacked outward from the staff, each drawn as its SMuFL glyph
// when the font has it exactly and as a short text otherwise; and the hammer-on and pull-off arcs from one note to
// a later one, cut at system breaks, with their "H" or "P" over the first piece.
#pragma once

#include <span>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::notation {

void add_technical_scene(scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets,
                         std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                         const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::notation
