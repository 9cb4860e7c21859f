// The accidentals of one solved chord, stacked to the left of its noteheads. Each staff is stacked on its own:
// accidentals whose ink shares some height are packed apart, every one clears the staff's noteheads, stems and
// ledger lines, and the stack is kept as narrow as possible: exactly, by a search over placement orders, for groups
// of up to eight accidentals that touch one another, and in source order for larger groups.
#pragma once

#include <span>
#include <vector>

#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/resolved_chord.h"
#include "stavel/layout/geometry/displacement_memory.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::chords {

/// Groups of touching accidentals larger than this are stacked in source order instead of searched.
inline constexpr std::size_t kLargestExactAccidentalGroup = 8;

struct AccidentalStack {
    std::vector<ResolvedAccidental> accidentals;  ///< by source
    /// One per group stacked in source order because it was too large, by staff, then group.
    std::vector<AccidentalPackingFallback> fallbacks;
};

/// Reads the clearances "accidental-notehead", "accidental-accidental" and "accidental-ledger" of the style. The
/// clearances between accidentals and their neighbours are taken from `memory` where it holds them, and kept there.
[[nodiscard]] AccidentalStack solve_accidentals(std::span<const SimultaneousNoteInput> inputs,
                                                std::span<const ResolvedNotehead> heads,
                                                std::span<const ResolvedStem> stems,
                                                std::span<const ResolvedLedgerSegment> ledger_segments,
                                                const style::LayoutStyle& style,
                                                shape::DisplacementMemory* memory = nullptr);

/// The ink of a placed accidental with its enclosures.
[[nodiscard]] shape::EngravingShape accidental_composite_shape(const ResolvedAccidental& accidental);

}  // namespace stavel_layout::chords
