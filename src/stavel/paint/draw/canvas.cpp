/*
 * Draws each shape by building a path already in pixels and handing it to the pixmap, which fills
 * or strokes it in the canvas's current colour. Canvas points pass through to_pixel, so a change
 * of scale, offset or origin affects later calls only. Outlines in staff spaces are replayed
 * through a mapping by outline_path. Text outlines are in font units with y up, so
 * GlyphPathBuilder maps them from a glyph origin that to_pixel has placed, and a whole run is
 * gathered into one path before filling.
 */
#include "stavel/paint/draw/canvas.h"

#include <cmath>

#include "base/overloaded.h"

namespace stavel_paint::draw {

namespace m = stavel_layout::metrics;

namespace {

float single(double value) {
    // Callers narrow each input before calculating, so the arithmetic itself runs in float.
    return static_cast<float>(value);
}

/// Rounds halves away from zero.
float round_away(float value) {
    return std::round(value);
}

}  // namespace

// ---- GlyphPathBuilder ----

Point GlyphPathBuilder::map(Point p) const {
    // Subtracting y turns the font's upward axis downward: with scale 0.01 and origin (100, 50),
    // the point (500, 700) lands on (105, 43).
    return {static_cast<double>(origin_x_ + single(p.x) * scale_),
            static_cast<double>(origin_y_ - single(p.y) * scale_)};
}

void GlyphPathBuilder::outline(const FontOutline& outline) {
    for (const m::GlyphOutlineCommand& command : outline.commands) {
        std::visit(base::overloaded{
                       [&](const m::MoveTo& c) { move_to(c.to); },
                       [&](const m::LineTo& c) { line_to(c.to); },
                       [&](const m::QuadTo& c) { quad_to(c.control, c.to); },
                       [&](const m::CubicTo& c) { cubic_to(c.control1, c.control2, c.to); },
                       [&](const m::Close&) { close(); },
                   },
                   command);
    }
}

// ---- Canvas ----

Point Canvas::to_pixel(double x, double y) const {
    // The offset is in pixels and is added after scaling, while origin_y is in staff spaces and
    // comes off before. With scale 10, offset_x 5 and origin_y -2, the point (3, 1) lands on (35,
    // 30).
    const float px = std::fma(single(x), scale, offset_x);
    const float py = (single(y) - origin_y) * scale;
    return {static_cast<double>(px), static_cast<double>(py)};
}

void Canvas::fill(const RasterPath& path) {
    pixmap_->fill_path(path, color, true);
}

void Canvas::stroke_line(double x0, double y0, double x1, double y1, double width) {
    RasterPath path;
    path.move_to(to_pixel(x0, y0));
    path.line_to(to_pixel(x1, y1));
    // The path is in pixels, so the width must be scaled as well. A butt cap stops at the end
    // points; the round cap in stroke_cubic reaches half a width beyond them.
    pixmap_->stroke_path(path, color, {static_cast<double>(single(width) * scale), LineCap::Butt}, true);
}

void Canvas::stroke_cubic(Point p0, Point c1, Point c2, Point p3, double width) {
    RasterPath path;
    path.move_to(to_pixel(p0.x, p0.y));
    path.cubic_to(to_pixel(c1.x, c1.y), to_pixel(c2.x, c2.y), to_pixel(p3.x, p3.y));
    pixmap_->stroke_path(path, color, {static_cast<double>(single(width) * scale), LineCap::Round}, true);
}

void Canvas::stroke_pixel_aligned_vertical_line(double x, double y0, double y1, double width) {
    // Snaps to the nearest pixel centre: 12.3 becomes 11.8, rounds to 12 and gives 12.5.
    const float px = round_away(std::fma(single(x), scale, offset_x) - 0.5f) + 0.5f;
    const float py = round_away((single(y0) - origin_y) * scale - 0.5f) + 0.5f;
    const float difference = single(y1) - single(y0);
    const float sign = difference >= 0.0f ? 1.0f : -1.0f;
    // The length is rounded from the distance, not from two snapped ends, so equal lines get equal
    // pixel lengths wherever they start. At scale 10, from 0 to -3.46 gives 35 pixels upwards.
    const float length = round_away(std::fabs(difference) * scale);
    RasterPath path;
    path.move_to({px, py});
    path.line_to({px, py + sign * length});
    pixmap_->stroke_path(path, color, {static_cast<double>(single(width) * scale), LineCap::Butt}, true);
}

void Canvas::fill_polygon(std::span<const Point> points) {
    // The first point is read unconditionally below, so an empty span must leave here.
    if (points.empty()) {
        return;
    }
    RasterPath path;
    path.move_to(to_pixel(points[0].x, points[0].y));
    for (std::size_t i = 1; i < points.size(); ++i) {
        path.line_to(to_pixel(points[i].x, points[i].y));
    }
    path.close();
    fill(path);
}

void Canvas::fill_rect(double x, double y, double width, double height) {
    const Point origin = to_pixel(x, y);
    const double w = single(width) * scale;
    const double h = single(height) * scale;
    // The negated comparisons also reject NaN, which a plain "less than zero" test would let
    // through. Zero sizes pass.
    if (!(w >= 0.0) || !(h >= 0.0) || !std::isfinite(w) || !std::isfinite(h)) {
        return;
    }
    RasterPath path;
    path.move_to(origin);
    path.line_to({origin.x + w, origin.y});
    path.line_to({origin.x + w, origin.y + h});
    path.line_to({origin.x, origin.y + h});
    path.close();
    fill(path);
}

void Canvas::fill_cubic_ribbon(const std::array<Point, 8>& p) {
    auto px = [&](const Point& q) { return to_pixel(q.x, q.y); };
    RasterPath path;
    path.move_to(px(p[0]));
    path.cubic_to(px(p[1]), px(p[2]), px(p[3]));
    // The second edge has to run backwards, from the end of the first edge to its start; points
    // given in the same direction would make the outline cross itself.
    path.line_to(px(p[4]));
    path.cubic_to(px(p[5]), px(p[6]), px(p[7]));
    path.close();
    fill(path);
}

namespace {

/// Replays a staff-space outline through a point mapping.
template <class Map>
RasterPath outline_path(const m::GlyphOutline& outline, Map&& map) {
    RasterPath path;
    // Control points take the same mapping as end points. Both callers pass affine mappings, under
    // which the mapped curve is exactly the image of the original.
    for (const m::GlyphOutlineCommand& command : outline.commands) {
        std::visit(base::overloaded{
                       [&](const m::MoveTo& c) { path.move_to(map(c.to)); },
                       [&](const m::LineTo& c) { path.line_to(map(c.to)); },
                       [&](const m::QuadTo& c) { path.quad_to(map(c.control), map(c.to)); },
                       [&](const m::CubicTo& c) { path.cubic_to(map(c.control1), map(c.control2), map(c.to)); },
                       [&](const m::Close&) { path.close(); },
                   },
                   command);
    }
    return path;
}

}  // namespace

void Canvas::draw_glyph_scaled(const m::GlyphOutline& outline, double x, double y, double sx, double sy) {
    // There is no flip as in GlyphPathBuilder: with a positive sy the outline's y runs downwards
    // like the canvas's, and a negative factor mirrors it.
    fill(outline_path(outline, [&](const Point& g) { return to_pixel(x + sx * g.x, y + sy * g.y); }));
}

void Canvas::draw_glyph_transformed(const m::GlyphOutline& outline, const ShapeTransform& t) {
    fill(outline_path(outline, [&](const Point& g) {
        return to_pixel(t.xx * g.x + t.xy * g.y + t.tx, t.yx * g.x + t.yy * g.y + t.ty);
    }));
}

void Canvas::draw_positioned_text(const Faces& faces, std::span<const stavel_layout::scene::PositionedTextGlyph> glyphs,
                                  double dy, double size, const stavel_layout::metrics::TextLook& look) {
    const FontFace& face = faces.text(look.face);
    // Staff spaces per font unit: size 2 with 1000 units per em gives 0.002, which at scale 10 is
    // 0.02 pixels per unit.
    const double k = size / static_cast<double>(face.units_per_em());
    RasterPath combined;
    for (const auto& glyph : glyphs) {
        const auto shape = face.glyph_shape(glyph.glyph_id);
        // Glyphs without ink, such as spaces, add nothing. Skipping one moves no other, since each
        // glyph carries its own origin.
        if (!shape || shape->outline.commands.empty()) {
            continue;
        }
        const Point origin = to_pixel(glyph.origin.x, glyph.origin.y + dy);
        GlyphPathBuilder builder(scale * single(k), single(origin.x), single(origin.y));
        builder.outline(slanted(shape->outline, look.slant));
        combined.append(builder.path());
    }
    fill(combined);
}

double Canvas::draw_text(const Faces& faces, std::string_view text, double x, double y, double size) {
    const double k = size / static_cast<double>(faces.text().units_per_em());
    double pen = x;
    RasterPath combined;
    for (const ShaperGlyph& glyph : faces.text_shaper().shape(text, {})) {
        const auto shape = faces.text().glyph_shape(glyph.glyph);
        if (shape && !shape->outline.commands.empty()) {
            // Shaper offsets have y up and the canvas has y down, hence the minus.
            const Point origin = to_pixel(pen + k * glyph.x_offset, y - k * glyph.y_offset);
            GlyphPathBuilder builder(scale * single(k), single(origin.x), single(origin.y));
            builder.outline(shape->outline);
            combined.append(builder.path());
        }
        // Advances even when no outline was found, so that spaces still take up width.
        pen += k * glyph.x_advance;
    }
    fill(combined);
    return pen - x;
}

}  // namespace stavel_paint::draw
