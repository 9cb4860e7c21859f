// What placement does once every part is placed: tempo words kept only in the part that owns them, metronome
// marks set from the tempos gathered on the way, and rests moved off the noteheads of other voices.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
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

/// Moves each rest that sits within a notehead's reach of another voice's head at the same x of its staff by half
/// spaces, away from the nearest such head, until it clears them all; after twelve steps it stays.
void resolve_cross_voice_rests(std::vector<PlacedElement>& elements);

}  // namespace stavel_layout::placed
