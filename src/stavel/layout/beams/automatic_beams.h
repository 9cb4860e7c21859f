// Beams for notes that the score leaves unbeamed: within each beat group of the time signature, runs of eighths
// and shorter notes that follow each other without a gap share a beam, with secondary beams and hooks as the
// shorter values ask. Only exact score time is involved; the result is beam marks as a score would write them.
#pragma once

#include <map>
#include <span>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/model/common_values.h"
#include "stavel/model/note_presentation.h"
#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/model/time_signature.h"

namespace stavel_layout::beams {

using shape::SharedList;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

/// A note offered for automatic beaming.
struct AutomaticBeamNote {
    SourceId source;
    Ratio onset;     ///< within its measure, whole notes
    Ratio duration;  ///< written, whole notes
    stavel_model::music::NoteBase note_type = stavel_model::music::NoteBase::Eighth;
    /// The note carries a verse-1 syllable; the beam breaks before it.
    bool lyric_break = false;
};

/// The beam marks of each beamed note, one per level in ascending level order.
using AutomaticBeams = std::map<SourceId, SharedList<stavel_model::notation::Beam>>;

/// The beams or flags a note of this value carries: none down to the quarter, one for an eighth, one more per
/// halving.
[[nodiscard]] int beam_count(stavel_model::music::NoteBase note_type);

/// Beams the notes (in any order) by the measure's beat groups. Notes of a quarter or longer, lone notes and notes
/// apart from their neighbours get nothing; a signature without beats beams nothing.
[[nodiscard]] AutomaticBeams automatic_beams(std::span<const AutomaticBeamNote> notes,
                                             const stavel_model::music::TimeSignature& time);

}  // namespace stavel_layout::beams
