// Direction marks that meet barlines: a dynamic on a downbeat moves off the barline that opens its measure, and words
// that run into the barline closing their measure ask the next layout pass for room, or to start the next measure.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/score.h"

namespace stavel_layout::autoplace {

using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

/// Words that must end before the barline of their measure: how far their column must stay from the measure's end.
struct FinalWordRequirement {
    Ratio offset;                          ///< of the words in their measure
    double overshoot = 0.0;                ///< the room the words need from their column to the measure's end
    double overshoot_beyond_extent = 0.0;  ///< the part of it beyond the words' own extent
    double unscaled_extent = 0.0;          ///< the words' extent at staff scale 1
    double staff_scale = 1.0;
    SourceId source;
};

/// Moves each dynamic on the first beat of a measure (after the first) clear of the barline before it, and starts
/// the hairpins it leads into later; the barlines are read from `probe` when given. True when a dynamic moved.
bool clear_onset_dynamics(scene::EngravingSceneBuilder& builder, const scene::EngravingSceneBuilder* probe,
                          const stavel_model::score::Score& score, std::span<const SystemStaffPlacement> placements,
                          const metrics::EngravingMetrics& metrics);

/// The words of a finished scene that run into the barline closing their measure.
[[nodiscard]] std::vector<FinalWordRequirement> final_word_requirements(
    std::span<const scene::PlacedObject> objects, std::span<const scene::Relationship> relationships,
    std::span<const LayoutMeasure> measures, std::span<const SystemStaffPlacement> placements,
    const stavel_model::score::Score& score);

/// The words standing alone at the very end of their measure, on its last note or after it, that run into its
/// barline and can start the next measure instead, where that measure's staff is shown.
[[nodiscard]] std::set<SourceId> final_end_word_targets(std::span<const scene::PlacedObject> objects,
                                                        std::span<const LayoutMeasure> measures,
                                                        std::span<const SystemStaffPlacement> placements,
                                                        std::span<const StaffMeasureVisibility> visibilities,
                                                        const stavel_model::score::Score& score);

}  // namespace stavel_layout::autoplace
