// Barlines written inside a measure: how far each one's ink reaches either side of its x, and the room spacing keeps
// for it between the notes before and after it, so that it stands in a column of its own rather than on a note.
#pragma once

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/barline.h"

namespace stavel_layout::spacing {

/// A barline's style as drawn: its own, else the lines of its repeat (light-heavy closing one, heavy-light opening
/// one), else a single line.
[[nodiscard]] stavel_model::score::BarStyle drawn_bar_style(const stavel_model::score::BarlineMark& mark);

/// How far a barline's ink reaches left and right of its x, its repeat dots included.
struct BarlineReach {
    double left = 0.0;
    double right = 0.0;
};

/// How far the near edge of a repeat's dots stands from its barline's x, on the side the repeat opens to: past the
/// barline's lines on that side by a thin line's thickness and the font's dot separation, so that an end repeat
/// reads dots, thin line, thick line as a start repeat reads thick, thin, dots. 0 for a barline without a repeat.
[[nodiscard]] double repeat_dots_offset(const stavel_model::score::BarlineMark& mark,
                                        const metrics::EngravingDefaults& defaults);

[[nodiscard]] BarlineReach barline_reach(const stavel_model::score::BarlineMark& mark,
                                         const metrics::EngravingMetrics& metrics);

/// The room between a barline inside a measure and the ink of the column after it: what a bar's first note keeps
/// from the barline before it.
[[nodiscard]] constexpr double inner_barline_gap_after(const style::LayoutStyle& style) {
    return style.measure_leading_space;
}

/// The room spacing adds in front of the column a barline stands before: its ink, the room after it and, before
/// it, what the trailing space of a measure asks beyond the clearance the two columns keep anyway. The notes then
/// stand about as far from it on either side as from the barlines between measures.
[[nodiscard]] double inner_barline_room(const BarlineReach& reach, const style::LayoutStyle& style);

}  // namespace stavel_layout::spacing
