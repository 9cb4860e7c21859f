// What placement does once every part is placed: tempo words kept only in the part that owns them, metronome
// marks set from the tempos gathered on the way, and the rests of staves that several voices share.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/common_values.h"
#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"

namespace stavel_layout::placed {

using SourceIndex = std::map<stavel_model::identity::SourceId, std::size_t>;

/// A `Text` element placed from words, under the key of the score-wide word owners.
struct WordsRecord {
    std::size_t measure = 0;           ///< within its part
    stavel_model::ratio::Ratio onset;  ///< as stored on the event
    bool above = true;
    std::string text;  ///< trimmed
    std::size_t part = 0;
    std::size_t element = 0;
};

/// A sound tempo kept for a metronome mark.
struct TempoRecord {
    stavel_model::ratio::Ratio onset;  ///< never negative
    std::size_t part = 0;
    std::size_t measure = 0;
    double bpm = 0.0;
    stavel_model::music::NoteBase beat_unit = stavel_model::music::NoteBase::Quarter;
};

/// Removes the words whose owner is another part, keeping the order of the rest, and renumbers the source index.
void remove_duplicated_words(std::vector<PlacedElement>& elements, SourceIndex& sources,
                             std::span<const WordsRecord> words, const prepare::WordOwners& owners);

/// One `NoteEquals` per usable tempo. The tempos of the first measure are shown once, on the first part.
void place_tempo_marks(std::vector<PlacedElement>& elements, std::span<LaneFlags> lanes,
                       std::span<const TempoRecord> tempos, std::span<const LayoutMeasure> measures);

/// Places the rests of the staves that several voices share in a measure: the staff's first voice's rests a space
/// above the middle line and the other voices' a space below, each moved a space further at a time, up to eight,
/// until it clears the heads, stems and rests of the other voices that it overlaps in x. A staff of one voice
/// keeps its rests on the middle line.
void place_rests_among_voices(std::vector<PlacedElement>& elements, std::span<const LayoutMeasure> measures,
                              const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics);

}  // namespace stavel_layout::placed
