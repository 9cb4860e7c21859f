// The gestures drawn against a note's head: glissandos and slides from one note to a later one (cut at system
// breaks, the label on the first piece only), the scoops, plops, doits and falls at one note, and string bends with
// their arrowhead and amount. Drawn after the noteheads, stems, beams, articulations and ornaments.
#pragma once

#include <span>
#include <string>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/ratio.h"

namespace stavel_layout::notation {

void add_pitch_gesture_scene(scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets,
                             std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                             const metrics::EngravingMetrics& font);

/// The amount printed over a bend of so many semitones: "FULL" for a whole tone, else whole tones as a whole number,
/// a mixed number ("1 1/2") or a fraction ("1/4").
[[nodiscard]] std::string bend_label(const stavel_model::ratio::Ratio& semitones);

}  // namespace stavel_layout::notation
