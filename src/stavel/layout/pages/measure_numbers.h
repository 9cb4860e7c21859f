// Measure numbers: at the start of every system of a paged layout (the first system only when its first measure
// counts and is not measure 1), and in the continuous layout at every measure, with the part names along the strip.
#pragma once

#include <span>

#include "stavel/layout/driver/casting_off.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::pipeline {

/// One number per qualifying system, ending 0.5 before its first measure over the topmost visible staff.
void add_measure_number_scene(scene::EngravingSceneBuilder& builder, std::span<const LayoutMeasure> measures,
                              std::span<const LayoutSystem> systems, std::span<const SystemStaffPlacement> placements,
                              bool show_measure_numbers, const metrics::EngravingMetrics& metrics);

/// The marks of the continuous layout: part names along the strip, and a number at every measure after the first.
void add_continuous_marks_scene(scene::EngravingSceneBuilder& builder,
                                std::span<const prepare::PreparedOpeningLabel> labels,
                                std::span<const LayoutMeasure> measures, std::span<const LayoutSystem> systems,
                                std::span<const SystemOpeningLayout> openings,
                                std::span<const SystemStaffPlacement> placements, const style::LayoutStyle& style,
                                const metrics::EngravingMetrics& metrics, bool continuous);

}  // namespace stavel_layout::pipeline
