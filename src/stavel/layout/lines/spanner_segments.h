// Cuts a line drawn from one point of the music to a later one into one piece per system it crosses. The line is
// straight in the layout's horizontal coordinate, where every system occupies its own x range and later systems
// lie further right; each cut lies a margin inside its system's edge. Pure geometry: callers decide what each piece
// shows, and draw their end decorations only on the pieces that carry a real end.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/lines/span_piece.h"
#include "stavel/layout/result/layout_score.h"

namespace stavel_layout::lines {

using shape::Point;

/// How far inside a system's edge a line crossing it is cut, in staff spaces.
inline constexpr double kSpannerMargin = 0.6;

/// The x extent of one system.
struct SpannerSystemBounds {
    std::size_t system = 0;
    double left_x = 0.0;
    double right_x = 0.0;
    friend bool operator==(const SpannerSystemBounds&, const SpannerSystemBounds&) = default;
};

/// One piece of a line inside one system, with where its ends lie along the whole line's x span (0 to 1).
struct SpannerSegment {
    std::size_t system = 0;
    Point start;
    Point end;
    double start_fraction = 0.0;
    double end_fraction = 1.0;
    SpanPiece kind = SpanPiece::Whole;
    friend bool operator==(const SpannerSegment&, const SpannerSegment&) = default;
};

/// The pieces of the line from `start` to `end`, left to right, one per system from `start_system` to
/// `end_system`; `bounds` lists systems in system order. None when the line runs backwards or has no length, the
/// margin is not finite and not negative, a system of the range is missing from the bounds or listed twice, or a
/// piece would be empty once the margins are taken off.
[[nodiscard]] std::optional<std::vector<SpannerSegment>> segment_spanner(std::size_t start_system,
                                                                         std::size_t end_system,
                                                                         std::span<const SpannerSystemBounds> bounds,
                                                                         Point start, Point end, double margin);

/// The x extent of every system, from its measures' x and widths, in system order.
[[nodiscard]] std::vector<SpannerSystemBounds> system_bounds(std::span<const LayoutMeasure> measures);

/// The pieces of a line from a point in one measure to a point in another, cut with the standard margin; none also
/// when either measure is not in the layout.
[[nodiscard]] std::optional<std::vector<SpannerSegment>> line_spanner_segments(
    std::size_t start_measure, std::size_t end_measure, std::span<const LayoutMeasure> measures,
    std::span<const SpannerSystemBounds> bounds, Point start, Point end);

}  // namespace stavel_layout::lines
