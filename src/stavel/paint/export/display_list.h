// A page as every page consumer takes it: an ordered list of filled paths, each with one RGBA colour whose alpha
// byte is its opacity. Staff lines and stems become outlines here as much as glyphs and text do, so no consumer
// needs fonts or strokes. Coordinates are staff spaces from the page's top-left corner, y down; paths are filled
// by the non-zero winding rule.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "base/result.h"
#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/metrics/glyph_outline.h"
#include "stavel/layout/scene/paint.h"
#include "stavel/paint/paint_error.h"

namespace stavel_paint::font {
class FontContext;
}

namespace stavel_paint::exports {

using Rgba = stavel_model::notation::Rgba;
using stavel_layout::shape::SharedList;

struct MoveTo {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct QuadTo {
    double x1 = 0.0;  ///< the control point
    double y1 = 0.0;
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const QuadTo&, const QuadTo&) = default;
};
struct CubicTo {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const CubicTo&, const CubicTo&) = default;
};
struct Close {
    friend bool operator==(const Close&, const Close&) = default;
};
using PathCommand = std::variant<MoveTo, LineTo, QuadTo, CubicTo, Close>;

struct PathPrimitive {
    SharedList<PathCommand> commands;
    Rgba colour;  ///< its alpha byte is the opacity: 255 opaque, 0 fully transparent
};

struct ViewBox {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const ViewBox&, const ViewBox&) = default;
};

struct PathDisplayList {
    SharedList<PathPrimitive> primitives;  ///< in painting order: later ones cover earlier ones
    ViewBox view_box;
};

/// What every page operation is asked for.
struct PageExportOptions {
    double points_per_staff_space = 4.0;  ///< the scale of SVG and PDF
    double pixels_per_staff_space = 10.0;
    double output_scale = 1.0;       ///< the raster draws at `pixels_per_staff_space` × `output_scale`
    Rgba ink_color{0, 0, 0, 255};    ///< for paint without a colour of its own
    std::optional<Rgba> background;  ///< the page is first covered with it
    bool xml_declaration = true;     ///< the SVG text starts with an XML declaration
    bool anti_alias = true;          ///< the raster is anti-aliased
};

/// The checks every page operation makes first: the three scales positive and finite, and their raster product
/// neither infinite nor zero.
[[nodiscard]] base::Result<void, PaintError> check_export_options(const PageExportOptions& options);

/// The outline of one scene paint with `offset` added to every y; none for a paint that yields no outline (a glyph
/// the outline table lacks, a degenerate line, an empty polygon, text without glyph outlines).
[[nodiscard]] std::optional<std::vector<PathCommand>> geometry_path(const font::FontContext& font,
                                                                    const stavel_layout::scene::PaintGeometry& geometry,
                                                                    double offset);

/// Whether the box of every point the commands name (control points too; NaN ignored) meets the rectangle, edges
/// included. A path with no points never does.
[[nodiscard]] bool path_intersects(std::span<const PathCommand> commands, double x, double y, double width,
                                   double height);

/// One outline command mapped by the affine transform (xx·x + xy·y + tx, yx·x + yy·y + ty).
[[nodiscard]] PathCommand affine_outline_command(const stavel_layout::metrics::GlyphOutlineCommand& command,
                                                 const stavel_layout::shape::ShapeTransform& transform);
/// One outline command placed at an origin with a scale per axis: (x0 + sx·x, y0 + sy·y).
[[nodiscard]] PathCommand transform_outline_command(const stavel_layout::metrics::GlyphOutlineCommand& command,
                                                    double x0, double y0, double sx, double sy);
/// One outline command unchanged.
[[nodiscard]] PathCommand convert_outline_command(const stavel_layout::metrics::GlyphOutlineCommand& command);

}  // namespace stavel_paint::exports
