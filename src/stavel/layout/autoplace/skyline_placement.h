// Direction marks stacked above and below their staves: dynamics, words, hairpins and line segments move vertically,
// stage by stage, until they clear the notation of their staff and the marks placed before them. Run once before
// slurs and ties are drawn and once after, when only the marks that meet a curve move again.
#pragma once

#include <span>

#include "stavel/layout/autoplace/overlap_memory.h"
#include "stavel/layout/autoplace/placement_phase.h"
#include "stavel/layout/autoplace/skyline_shift_memory.h"
#include "stavel/layout/autoplace/staff_bands.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::autoplace {

struct SkylinePlacementSettings {
    std::span<const SystemStaffPlacement> staff_placements;
    double curve_clearance = 0.25;    ///< words and hairpins below slurs, at staff scale 1, after the curves
    double dynamic_clearance = 0.5;   ///< dynamics from the ink on their skyline
    double hairpin_clearance = 0.7;   ///< hairpins from their skyline, from beams and from parallel hairpins
    double word_clearance = 0.5;      ///< words and line segments from their skyline
    double column_gap = 0.25;         ///< ink nearer than this sideways takes part in a mark's stacking
    double hairpin_word_gap = 0.5;    ///< between a shortened hairpin and the words it meets
    double min_hairpin_length = 1.5;  ///< a hairpin is not shortened below this
    /// Ink beside a dynamic nearer than this sideways is cleared as if it stood over or under it: the general
    /// engraving clearance that the audit asks of a dynamic's sides.
    double dynamic_side_clearance = 0.2;
};

/// The settings a layout style gives, with the staff placements of the pass.
[[nodiscard]] SkylinePlacementSettings skyline_settings(const style::LayoutStyle& style,
                                                        std::span<const SystemStaffPlacement> placements);

/// Moves the direction marks of the scene clear of their staff's notation and of each other. With `shifts`, a mark
/// takes the shift an earlier run measured against the same entry, and keeps what it measures for the runs after;
/// with `contacts`, the same holds for whether a mark overlaps ink of its own staff.
void place_direction_annotations_on_skyline(scene::EngravingSceneBuilder& builder,
                                            const SkylinePlacementSettings& settings, SkylinePhase phase,
                                            const metrics::EngravingMetrics& metrics,
                                            SkylineShiftMemory* shifts = nullptr, OverlapMemory* contacts = nullptr);

}  // namespace stavel_layout::autoplace
