// The lines of directions: octave-shift lines with their "8va", "15ma" or "22ma" (and the "vb"/"mb" forms below),
// brackets with their hooks or arrowheads, and dashes, often carrying on a word such as "cresc.". Each line runs
// from its start component to its stop, one object per system it crosses, and is drawn after the expressive marks
// so that dashes can start just after the words they continue.
#pragma once

#include <span>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/direction.h"
#include "stavel/model/score.h"

namespace stavel_layout::notation {

/// Appends the end of a bracket or octave line at (x, y): a hook up, down or both of the given length, or an
/// arrowhead pointing right.
void append_direction_line_end(std::vector<scene::LineSegment>& strokes, stavel_model::score::LineEnd end, double x,
                               double y, double length, double thickness);

void add_direction_line_scene(scene::EngravingSceneBuilder& builder, const stavel_model::score::Score& score,
                              std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                              const style::LayoutStyle& style, const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::notation
