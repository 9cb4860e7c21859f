// The CPU canvas: draws score geometry given in staff spaces (x right, y down) into a pixmap, all in one current
// colour. A point (x, y) lands on pixel (x·scale + offset_x, (y − origin_y)·scale), computed in single precision;
// the rasteriser itself always draws untransformed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/metrics/glyph_outline.h"
#include "stavel/layout/scene/paint.h"
#include "stavel/paint/draw/faces.h"
#include "stavel/paint/draw/pixmap.h"

namespace stavel_paint::draw {

using stavel_layout::shape::ShapeTransform;

/// Turns glyph outlines in font units (y up) into a raster path: a font point (fx, fy) lands on
/// (origin x + fx·scale, origin y − fy·scale) pixels.
class GlyphPathBuilder {
  public:
    GlyphPathBuilder(float scale, float origin_x, float origin_y)
        : scale_(scale), origin_x_(origin_x), origin_y_(origin_y) {}

    void move_to(Point p) { path_.move_to(map(p)); }
    void line_to(Point p) { path_.line_to(map(p)); }
    void quad_to(Point c, Point p) { path_.quad_to(map(c), map(p)); }
    void cubic_to(Point c1, Point c2, Point p) { path_.cubic_to(map(c1), map(c2), map(p)); }
    void close() { path_.close(); }
    /// Receives every command of a font outline.
    void outline(const FontOutline& outline);

    [[nodiscard]] const RasterPath& path() const { return path_; }

  private:
    [[nodiscard]] Point map(Point p) const;
    RasterPath path_;
    float scale_;
    float origin_x_;
    float origin_y_;
};

class Canvas {
  public:
    Canvas(Pixmap& pixmap, float scale, float offset_x, float origin_y, Colour ink)
        : color(ink), base_color(ink), scale(scale), offset_x(offset_x), origin_y(origin_y), pixmap_(&pixmap) {}

    Colour color;       ///< what every operation paints with
    Colour base_color;  ///< the ink; paint without a colour of its own goes back to it
    float scale;        ///< pixels per staff space
    float offset_x;     ///< pixels added after scaling
    float origin_y;     ///< the staff-space y of pixel row 0

    /// The pixel a staff-space point lands on.
    [[nodiscard]] Point to_pixel(double x, double y) const;

    void stroke_line(double x0, double y0, double x1, double y1, double width);
    void stroke_cubic(Point p0, Point c1, Point c2, Point p3, double width);
    /// A crisp vertical line on pixel centres, a whole number of pixels long.
    void stroke_pixel_aligned_vertical_line(double x, double y0, double y1, double width);
    void fill_polygon(std::span<const Point> points);
    void fill_rect(double x, double y, double width, double height);
    void fill_cubic_ribbon(const std::array<Point, 8>& points);
    void draw_glyph_scaled(const stavel_layout::metrics::GlyphOutline& outline, double x, double y, double sx,
                           double sy);
    void draw_glyph_transformed(const stavel_layout::metrics::GlyphOutline& outline, const ShapeTransform& transform);
    /// The glyphs' outlines from the text font's face of the look, slanted as it says, filled together; `dy` is
    /// added to every glyph's y.
    void draw_positioned_text(const Faces& faces, std::span<const stavel_layout::scene::PositionedTextGlyph> glyphs,
                              double dy, double size, const stavel_layout::metrics::TextLook& look = {});
    /// The text shaped with the text face and filled from the baseline at (x, y); returns its advance width in
    /// staff spaces, also when nothing was drawn.
    double draw_text(const Faces& faces, std::string_view text, double x, double y, double size);

  private:
    void fill(const RasterPath& path);
    Pixmap* pixmap_;
};

}  // namespace stavel_paint::draw
