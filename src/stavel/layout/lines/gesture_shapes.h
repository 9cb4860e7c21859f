// The strokes of a pitch gesture: a straight line in a solid, dashed, dotted or wavy style (glissandos, slides,
// straight chord lines), the short curve of a scoop, plop, doit or fall at a notehead, and a string bend's curve
// with its arrowhead. Curves are drawn as straight strokes, so every gesture is paint of one kind and its collision
// shape is a union of stroke bands. Staff spaces, y downward.
#pragma once

#include <vector>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/scene/paint.h"
#include "stavel/model/common_values.h"
#include "stavel/model/technique.h"

namespace stavel_layout::lines {

using scene::LineSegment;
using shape::Bounds;
using shape::Point;

/// The most dashes, dots or zigzag steps one line is drawn with; a longer line takes a wider step.
inline constexpr std::size_t kMostLineSteps = 4096;

/// The line from `start` to `end` in the style: solid, dashes from the start (the last one clipped at the end), a
/// row of dots as long as they are thick, or a zigzag of amplitude 0.16 that starts and ends on the line. No
/// strokes for a line without length.
[[nodiscard]] std::vector<LineSegment> styled_line(const stavel_model::notation::LineStyle& style, Point start,
                                                   Point end, double thickness);

/// A scoop or plop rising or dropping into the notehead's left edge, or a doit or fall leaving its right edge; a
/// curve of eight strokes unless straight or wavy.
[[nodiscard]] std::vector<LineSegment> chord_line(const Bounds& notehead, stavel_model::notation::ChordLineKind kind,
                                                  bool straight, const stavel_model::notation::LineStyle& style,
                                                  double thickness);

/// A bend's curve right of the notehead, leaving it horizontally and arriving vertically, with an arrowhead that
/// points up, or down for a release or a negative bend.
[[nodiscard]] std::vector<LineSegment> bend_line(const Bounds& notehead, const stavel_model::notation::BendMark& bend,
                                                 double thickness);

}  // namespace stavel_layout::lines
