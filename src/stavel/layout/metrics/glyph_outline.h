// A glyph's outline as the font delivers it, the walk over its points, and the cut-out anchors of its corners; staff
// spaces, y downward.
#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "stavel/layout/geometry/primitives.h"

namespace stavel_layout::metrics {

using shape::Point;

struct MoveTo {
    Point to;
    friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
    Point to;
    friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct QuadTo {
    Point control;
    Point to;
    friend bool operator==(const QuadTo&, const QuadTo&) = default;
};
struct CubicTo {
    Point control1;
    Point control2;
    Point to;
    friend bool operator==(const CubicTo&, const CubicTo&) = default;
};
struct Close {
    friend bool operator==(const Close&, const Close&) = default;
};

/// One drawing command; the variant index is the command's kind (move 0, line 1, quadratic 2, cubic 3, close 4).
using GlyphOutlineCommand = std::variant<MoveTo, LineTo, QuadTo, CubicTo, Close>;

/// The commands of one glyph in drawing order.
struct GlyphOutline {
    std::vector<GlyphOutlineCommand> commands;
    friend bool operator==(const GlyphOutline&, const GlyphOutline&) = default;
};

/// Calls `visit` with every point of the command in drawing order, control points before the end point; a close has
/// none. A command given as mutable passes its points as mutable.
template <class Command, class Visit>
requires std::same_as<std::remove_const_t<Command>, GlyphOutlineCommand>
void for_each_point(Command& command, Visit&& visit) {
    std::visit(
        [&](auto& c) {
            using C = std::remove_cvref_t<decltype(c)>;
            if constexpr (std::is_same_v<C, QuadTo>) {
                visit(c.control);
            } else if constexpr (std::is_same_v<C, CubicTo>) {
                visit(c.control1);
                visit(c.control2);
            }
            if constexpr (!std::is_same_v<C, Close>) {
                visit(c.to);
            }
        },
        command);
}

/// Moves every point of the commands to `map(point)`, leaving their kinds and order as they are.
template <class Map>
void map_points(std::vector<GlyphOutlineCommand>& commands, Map&& map) {
    for (GlyphOutlineCommand& command : commands) {
        for_each_point(command, [&](Point& p) { p = map(p); });
    }
}

/// The font's cut-out anchors of a glyph's north-west, north-east, south-west and south-east corners.
struct GlyphCutouts {
    std::optional<Point> north_west;
    std::optional<Point> north_east;
    std::optional<Point> south_west;
    std::optional<Point> south_east;
    friend bool operator==(const GlyphCutouts&, const GlyphCutouts&) = default;
};

}  // namespace stavel_layout::metrics
