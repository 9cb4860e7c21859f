// The tremolo strokes of a note with their glyphs prepared: the tremolo ornaments of the note, or, when it has
// none, its own tremolo marks.
#pragma once

#include <vector>

#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/prepare/shape_cache.h"

namespace stavel_layout::prepare {

/// One per mark, in order; a stroke count of 0 draws one stroke and more than 5 draw five, unless the mark names
/// its own glyph.
[[nodiscard]] std::vector<chords::PreparedTremolo> prepared_tremolos(const stavel_model::score::Note& note,
                                                                     ShapeCache& cache,
                                                                     const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::prepare
