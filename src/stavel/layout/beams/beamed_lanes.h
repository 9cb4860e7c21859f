// The lanes of a measure's beams: each voice's onsets whose first note of that voice carries a primary beam mark,
// with that note's marks. A lane follows its voice from staff to staff, as the beams of the scene do, so a group
// that crosses to the other staff of a part stays one group.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "stavel/layout/prepare/onset_groups.h"

namespace stavel_layout::beams {

struct LaneEntry {
    prepare::OnsetGroupKey key;
    std::vector<stavel_model::notation::Beam> marks;  ///< of the first note of the voice there with a primary beam mark
};

/// voice → the lane's beamed onsets in key order.
using Lanes = std::map<std::uint8_t, std::vector<LaneEntry>>;

/// Whether the note carries a primary beam mark.
[[nodiscard]] bool has_primary_mark(const chords::SimultaneousNoteInput& input);

[[nodiscard]] Lanes beamed_lanes(const prepare::OnsetGroups& groups);

}  // namespace stavel_layout::beams
