// Where the heads of one chord sit beside its stem.
#pragma once

#include <span>
#include <vector>

#include "stavel/model/attributes.h"
#include "stavel/model/note.h"

namespace stavel_layout::placed {

/// One x offset per note, in the notes' order: 0 on the stem's normal side, plus or minus the head width for a
/// head of a second moved across the stem. The head that carries the stem stays on its side and every second head
/// of a run of seconds from it crosses. A note without a displayed pitch keeps 0.
[[nodiscard]] std::vector<double> chord_head_offsets(std::span<const stavel_model::score::Note* const> notes,
                                                     const stavel_model::music::Clef& clef, bool stem_down,
                                                     double head_width);

}  // namespace stavel_layout::placed
