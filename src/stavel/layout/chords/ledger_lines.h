// The ledger lines of one solved chord: every head beyond the staff shares one line per height with the heads
// beside it, and the line is cut wherever notehead ink covers it.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/resolved_chord.h"
#include "stavel/layout/geometry/shape_value.h"
#include "stavel/layout/metrics/engraving_metrics.h"

namespace stavel_layout::chords {

/// The notehead ink that cuts ledger lines, kept by value for the chords solved after. A chord is solved in its own
/// space, so the same head at the same height on the same line recurs through a score; a question whose head
/// (geometry, placement and error) and band are the same to the bit takes the kept answer.
class LedgerCutMemory {
  public:
    /// `head.filled_x_intervals_in_band(y0, y1)`.
    [[nodiscard]] shape::IntervalList ink_in_band(const shape::EngravingShape& head, double y0, double y1);

  private:
    struct Kept {
        shape::ShapeValue head;
        double y0 = 0.0;
        double y1 = 0.0;
        shape::IntervalList ink;
    };
    /// By a digest of the head and the band.
    std::map<std::uint64_t, std::vector<Kept>> kept_;
};

/// `heads` is parallel to `inputs`. Segments come by staff, then from the highest ledger line above the staff to
/// the lowest below it, each line's pieces from left to right. `cuts` keeps the heads' ink on the lines for the
/// chords solved after.
[[nodiscard]] std::vector<ResolvedLedgerSegment> solve_ledger_lines(std::span<const SimultaneousNoteInput> inputs,
                                                                    std::span<const ResolvedNotehead> heads,
                                                                    const metrics::EngravingDefaults& defaults,
                                                                    LedgerCutMemory* cuts = nullptr);

/// The spans left of `spans` once (c0, c1) is taken out of them.
[[nodiscard]] std::vector<std::pair<double, double>> subtract_interval(
    const std::vector<std::pair<double, double>>& spans, double c0, double c1);

}  // namespace stavel_layout::chords
