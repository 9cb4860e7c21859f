// Prepares one measure, as it will stand in one system, for horizontal spacing: its time columns and what each
// needs, the ink standing in them, the room of clef, key and time changes and of a start repeat, and the
// measure's leading, trailing and minimum widths; then states its spacing graph.
#pragma once

#include <cstddef>
#include <map>
#include <span>

#include "base/result.h"
#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/geometry/displacement_memory.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/spacing/prepared_measure.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::spacing {

struct MeasurePreparationInput {
    const stavel_model::score::Score& score;
    std::size_t measure = 0;
    /// The measure whose staff sizes the system uses; the measure itself at the first preparation.
    std::size_t context_measure = 0;
    Ratio nominal_duration;  ///< the measure's length under its time signature
    const attributes::AttrMaps& attributes;
    const prepare::StaffProfiles& staff_profiles;
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
    std::span<const PreparedGridShape> grid_shapes;  ///< the measure's note ink from score preparation
    /// The x of each notehead's centre from its tick, which lyrics centre under; a note without one counts 0.
    const std::map<SourceId, double>& notehead_centres;
    /// The clearances measured between neighbouring columns of the measures prepared before; absent, each is
    /// measured.
    shape::DisplacementMemory* clearances = nullptr;
    /// The style's rules for the ink of neighbouring columns, made once for every measure; absent, made for this one.
    const HorizontalPairRules* pair_rules = nullptr;
    /// A piece of a cut bar after its first: no barline stands before it, so its syllables may reach back under the
    /// piece before.
    bool follows_without_barline = false;
};

[[nodiscard]] base::Result<PreparedMeasureX, HorizontalError> prepare_measure_x_at_system(
    const MeasurePreparationInput& input);

/// The size a staff is drawn at in a measure: its own size, else the reduced size of cue and ossia staves, else
/// 1, kept within 0.25 .. 2. `staff` counts from 1.
[[nodiscard]] double staff_scale_at(const prepare::StaffProfiles& profiles, const style::LayoutStyle& style,
                                    std::size_t part, std::uint8_t staff, std::size_t measure);

}  // namespace stavel_layout::spacing
