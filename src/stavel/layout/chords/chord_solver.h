// Engraves one simultaneity: the notes of one staff that start at one score position, across their voices. From
// the prepared notes it places every notehead (side of the stem, a voice moved aside, unisons two voices share,
// parentheses), then the stems and flags, the ledger lines, the accidentals and the dots, and measures how far the
// ink reaches on either side. A pure function: every glyph arrives prepared.
#pragma once

#include <vector>

#include "stavel/layout/chords/ledger_lines.h"
#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/resolved_chord.h"
#include "stavel/layout/geometry/displacement_memory.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::chords {

/// Reads the style's accidental and dot clearances and stem length, and the font's stem and ledger line
/// thickness and ledger extension. `memory` keeps the accidentals' clearances and `ledger_cuts` the heads' ink on
/// their ledger lines for the chords solved after.
[[nodiscard]] PreparedSimultaneous solve_simultaneous(std::vector<SimultaneousNoteInput> inputs,
                                                      const style::LayoutStyle& style,
                                                      const metrics::EngravingDefaults& defaults,
                                                      shape::DisplacementMemory* memory = nullptr,
                                                      LedgerCutMemory* ledger_cuts = nullptr);

/// The x offsets that keep heads a second apart on both sides of their stem, one per position in the given
/// order: the walk starts at the head that carries the stem (the lowest for a stem up, the highest for a stem
/// down), which stays on its side, and every second head of a run of seconds moves across by `head_width`.
[[nodiscard]] std::vector<double> second_offsets(std::span<const std::int32_t> positions, bool stem_down,
                                                 double head_width);

}  // namespace stavel_layout::chords
