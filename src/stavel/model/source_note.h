// The written note that a source identity names: a single note, or one member of a chord.
#pragma once

#include "stavel/model/score.h"
#include "stavel/model/source_id.h"

namespace stavel_model::score {

/// The note the source names: its event's note (member 0) or the chord member it counts; none when the part,
/// measure, event or member does not exist or the event holds no note.
[[nodiscard]] const Note* note_at(const Score& score, const identity::SourceId& source);

}  // namespace stavel_model::score
