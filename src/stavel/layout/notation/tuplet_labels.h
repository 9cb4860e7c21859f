// The label and bracket of one tuplet: the number, ratio or note values shown in its middle, and the bracket as
// stroked segments, two hooks pointing to the notes and a straight or curved line that leaves a gap for the label.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stavel/layout/scene/paint.h"
#include "stavel/model/common_values.h"
#include "stavel/model/tuplet.h"

namespace stavel_layout::notation {

/// One element of a label in reading order: a glyph at its scale, or (no name) a gap of a quarter space.
struct TupletLabelComponent {
    scene::GlyphName glyph;
    double scale = 1.0;  ///< note values and their dots stand smaller than the digits
    [[nodiscard]] bool is_gap() const { return glyph == nullptr; }
};

/// The label of a tuplet mark. `actual` and `normal` are the counts of the note that starts the tuplet (3 and 2
/// without a time modification) and `default_type` its own note value, for portions that name none.
[[nodiscard]] std::vector<TupletLabelComponent> label_components(const stavel_model::score::TupletMark& mark,
                                                                 std::uint8_t actual, std::uint8_t normal,
                                                                 stavel_model::music::NoteBase default_type);

/// The straight bracket from (x0, y0) to (x1, y1): the left and right hooks, then the line left and right of the
/// gap. Empty unless x1 > x0 and the gap does not end before it starts.
[[nodiscard]] std::vector<scene::LineSegment> interrupted_bracket(bool above, double x0, double y0, double x1,
                                                                  double y1, double gap_start, double gap_end,
                                                                  double thickness);

/// How far the middle of a curved bracket bows away from the notes, beyond the line between its ends.
inline constexpr double kCurvedBracketBow = 0.35;

/// The same bracket bowed away from the notes: the hooks, then eight chords of the arc on either side of the gap.
[[nodiscard]] std::vector<scene::LineSegment> interrupted_curved_bracket(bool above, double x0, double y0, double x1,
                                                                         double y1, double gap_start, double gap_end,
                                                                         double thickness);

}  // namespace stavel_layout::notation
