// Places every slur and tie of one layout pass: the notes that carry curve marks are found in the scene, put in time
// order, their tie and slur marks paired from start to stop, and each completed curve is shaped around what the
// scene already holds and inserted. The driver runs it twice a pass, on the probe scene and on the final one.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/curves/curve_memory.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::curves {

/// (part, staff, voice) of a voice whose lyrics lie below its staff: its slurs go above.
using LyricLaneKey = std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>;

/// The ink of a barline across the staves of a part in one system.
struct CurveBarline {
    std::uint32_t system = 0;
    std::uint32_t lane = 0;
    double left = 0.0;
    double right = 0.0;
};

/// The barlines, repeat signs and group barlines the scene holds.
[[nodiscard]] std::vector<CurveBarline> curve_barlines(const scene::EngravingSceneBuilder& builder);

struct CurveSceneInputs {
    const prepare::PreparedScore& prepared;
    std::span<const LayoutMeasure> measures;   ///< in score order
    std::span<const lanes::LayoutLane> lanes;  ///< one per part
    /// Each staff's scale in each system; the final pass passes those of vertical staff spacing.
    std::span<const SystemStaffPlacement> staff_placements;
    const std::set<LyricLaneKey>& lyric_lanes;
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
    /// The systems' barlines, which the final pass draws only after its curves: the pieces of a curve carried over
    /// a system break begin and end clear of those at the systems' edges.
    std::span<const CurveBarline> barlines = {};
};

/// With `memory`, a piece whose input and obstacles are the same to the bit as those of a piece an earlier run found
/// (the probe's, or an earlier pass's) takes that solution, and what is searched is kept for the runs after.
void add_curve_scene(scene::EngravingSceneBuilder& builder, const CurveSceneInputs& inputs,
                     CurveMemory* memory = nullptr);

}  // namespace stavel_layout::curves
