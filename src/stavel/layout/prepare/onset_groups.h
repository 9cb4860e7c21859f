// The notes of one measure of a part gathered by where they start: all non-grace notes of one staff at one
// position form one group across voices, and every grace event forms a group of its own, so that the beam steps
// of score preparation and the chord solver see each simultaneity whole.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <vector>

#include "stavel/layout/chords/note_input.h"
#include "stavel/model/ratio.h"

namespace stavel_layout::prepare {

struct OnsetGroupKey {
    stavel_model::ratio::Ratio position;  ///< from the measure start, never negative
    std::uint8_t staff = 0;               ///< within the part, from 0
    /// 0 for the main notes; a grace event's stored index + 1, saturating.
    std::uint32_t grace_ordinal = 0;

    [[nodiscard]] bool is_grace() const { return grace_ordinal != 0; }
    friend constexpr auto operator<=>(const OnsetGroupKey&, const OnsetGroupKey&) = default;
};

/// Each group's inputs in the order they were prepared.
using OnsetGroups = std::map<OnsetGroupKey, std::vector<chords::SimultaneousNoteInput>>;

}  // namespace stavel_layout::prepare
