// The beams of a group drawn along its plane: for every level, the beam lines that join consecutive stems and the
// short hooks of single stems, each one quadrilateral, and their union as one shape. Staff spaces, y downward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/beams/beam_records.h"
#include "stavel/layout/geometry/engraving_shape.h"

namespace stavel_layout::beams {

/// A group counts as stems-up when at least half of its stems point up; its secondary beams then lie below the
/// primary beam, and obstacles push its beams upward.
[[nodiscard]] bool group_stems_up(std::span<const BeamMember> members);

/// The sizes beams are drawn with.
struct BeamDrawing {
    double hook_length = 0.0;
    double thickness = 0.0;  ///< of one beam
    double gap = 0.0;        ///< between two beam levels, edge to edge
};

/// One beam line or hook as drawn: its quadrilateral (start top, end top, end bottom, start bottom) and the members
/// it spans, `first` to `last` in member order, one member for a hook. A solver draws beams again and again and
/// names their notes only for the drawing it keeps.
struct DrawnBeam {
    SharedList<Point> polygon;
    std::size_t first = 0;
    std::size_t last = 0;
    std::uint8_t level = 1;
};

/// Every beam line and hook of the members' marks along the plane: level by level, within a level in the order
/// they complete.
[[nodiscard]] std::vector<DrawnBeam> draw_beams(std::span<const BeamMember> members, const BeamPlane& plane,
                                                const BeamDrawing& drawing);

/// The drawn beams with the notes they span, for the members they were drawn from.
[[nodiscard]] std::vector<ResolvedBeam> resolved_beams(std::span<const BeamMember> members,
                                                       std::span<const DrawnBeam> beams);

/// The union of the beams' quadrilaterals; absent when there is none or one is not a proper convex polygon.
[[nodiscard]] std::optional<shape::EngravingShape> beam_composite_shape(std::span<const DrawnBeam> beams);

}  // namespace stavel_layout::beams
