// The augmentation dots of one solved chord: one column right of the staff's rightmost notehead ink, dots of notes
// on lines moved into a space that no other note's dot holds, each dot pushed right until it clears the chord's
// other ink, and one dot shared by notes in unison. Dots the score positions itself stay where they are put.
#pragma once

#include <span>
#include <vector>

#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/resolved_chord.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::chords {

/// The ink the dots must clear; every list as solved for the chord.
struct DotObstacles {
    std::span<const ResolvedNotehead> heads;
    std::span<const ResolvedStem> stems;
    std::span<const ResolvedFlag> flags;
    std::span<const ResolvedAccidental> accidentals;
    std::span<const ResolvedLedgerSegment> ledger_segments;
};

/// Reads the clearances "notehead-dot" and "dot-dot" of the style.
[[nodiscard]] std::vector<ResolvedDot> place_augmentation_dots(std::span<const SimultaneousNoteInput> inputs,
                                                               const DotObstacles& ink,
                                                               const style::LayoutStyle& style);

}  // namespace stavel_layout::chords
