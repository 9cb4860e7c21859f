// The ledger lines of one solved chord: every head beyond the staff shares one line per height with the heads
// beside it, and the line is cut wherever notehead ink covers it.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/resolved_chord.h"
#include "stavel/layout/metrics/engraving_metrics.h"

namespace stavel_layout::chords {

/// `heads` is parallel to `inputs`. Segments come by staff, then from the highest ledger line above the staff to
/// the lowest below it, each line's pieces from left to right.
[[nodiscard]] std::vector<ResolvedLedgerSegment> solve_ledger_lines(std::span<const SimultaneousNoteInput> inputs,
                                                                    std::span<const ResolvedNotehead> heads,
                                                                    const metrics::EngravingDefaults& defaults);

/// The spans left of `spans` once (c0, c1) is taken out of them.
[[nodiscard]] std::vector<std::pair<double, double>> subtract_interval(
    const std::vector<std::pair<double, double>>& spans, double c0, double c1);

}  // namespace stavel_layout::chords
