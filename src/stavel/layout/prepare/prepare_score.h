// Score preparation: what one layout pass makes of the score before spacing. Every note gets its displayed pitch,
// staff position, notehead, accidental, dots and tremolos; the notes that start together on a staff form one
// onset; unbeamed lanes get automatic beams and every beam group one stem direction; the chord solver engraves
// each onset; the ink of every measure column is kept for spacing; then the onsets are put in order and the ties
// and slurs planned.
#pragma once

#include <cstddef>
#include <span>

#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/geometry/displacement_memory.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"
#include "stavel/model/time_signature.h"

namespace stavel_layout::prepare {

struct PrepareScoreInput {
    const stavel_model::score::Score& score;
    /// The measure columns of the layout; no part has more measures.
    std::size_t measure_count = 0;
    const attributes::AttrMaps& attributes;
    /// The time signature in force in each measure column, at least one per measure of the longest part.
    std::span<const stavel_model::music::TimeSignature> time_signatures;
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
    /// The clearances of the chords' accidentals solved before, for those that meet the same ink again.
    shape::DisplacementMemory* displacements = nullptr;
};

/// Pure: the same score, style and font give the same prepared score. Broken invariants of the prepared ink stop
/// the pass.
[[nodiscard]] PreparedScore prepare_score(const PrepareScoreInput& input);

/// The measures named, ascending, prepared as `prepare_score` prepares them: their onsets, in the same order, the ink
/// of their columns, their notes' anchors, stem directions and graces; nothing of the others, and no curve plan,
/// labels or words, which the whole score's preparation holds.
[[nodiscard]] PreparedScore prepare_measures(const PrepareScoreInput& input, std::span<const std::size_t> measures);

}  // namespace stavel_layout::prepare
