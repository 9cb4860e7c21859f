// A glyph's outline as the font delivers it, and the cut-out anchors of its corners; staff spaces, y downward.
#pragma once

#include <optional>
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

/// The font's cut-out anchors of a glyph's north-west, north-east, south-west and south-east corners.
struct GlyphCutouts {
    std::optional<Point> north_west;
    std::optional<Point> north_east;
    std::optional<Point> south_west;
    std::optional<Point> south_east;
    friend bool operator==(const GlyphCutouts&, const GlyphCutouts&) = default;
};

}  // namespace stavel_layout::metrics
