/*
 * Turns one piece of scene geometry at a time into a list of path commands, with a vertical offset
 * `o` added to every y. geometry_path picks the case by the variant's type: glyphs and text take
 * their outlines from the font and send each command through map_command with a point map, while
 * boxes, polygons, lines and ribbons are written out directly. An empty optional means there is
 * nothing to draw. path_intersects then allows a cheap test of such a list against a rectangle,
 * and check_export_options validates the scales of an export. The functions keep no state between
 * calls.
 */
#include "stavel/paint/export/display_list.h"

#include <cmath>
#include <limits>

#include "base/overloaded.h"
#include "stavel/paint/font/font_context.h"

namespace stavel_paint::exports {

namespace m = stavel_layout::metrics;
namespace scene = stavel_layout::scene;
using stavel_layout::shape::Point;

namespace {

bool positive_finite(double value) {
    return std::isfinite(value) && value > 0.0;
}

/// Lines no longer than this are degenerate.
constexpr double kDegenerateLength = std::numeric_limits<double>::epsilon();

/// Maps every point of an outline command through `map`, keeping its kind.
template <class Map>
PathCommand map_command(const m::GlyphOutlineCommand& command, Map&& map) {
    // Control points go through the same map as end points. That gives the exact mapped curve only
    // for an affine map, which all the maps in use here are. The visitor names each command kind,
    // so a new kind does not compile until it is handled.
    return std::visit(base::overloaded{
                          [&](const m::MoveTo& c) -> PathCommand {
                              const Point p = map(c.to);
                              return MoveTo{p.x, p.y};
                          },
                          [&](const m::LineTo& c) -> PathCommand {
                              const Point p = map(c.to);
                              return LineTo{p.x, p.y};
                          },
                          [&](const m::QuadTo& c) -> PathCommand {
                              const Point q = map(c.control);
                              const Point p = map(c.to);
                              return QuadTo{q.x, q.y, p.x, p.y};
                          },
                          [&](const m::CubicTo& c) -> PathCommand {
                              const Point c1 = map(c.control1);
                              const Point c2 = map(c.control2);
                              const Point p = map(c.to);
                              return CubicTo{c1.x, c1.y, c2.x, c2.y, p.x, p.y};
                          },
                          [](const m::Close&) -> PathCommand { return Close{}; },
                      },
                      command);
}

// Gives none for a null name, for a glyph the font has no outline for and for an outline without
// commands, so a returned list is never empty. The map alone decides scale, position and offset.
template <class Map>
std::optional<std::vector<PathCommand>> glyph_path(const font::FontContext& font, const scene::GlyphName& name,
                                                   Map&& map) {
    if (!name) {
        return std::nullopt;
    }
    const m::GlyphOutline* outline = font.glyph_outline(*name);
    if (outline == nullptr || outline->commands.empty()) {
        return std::nullopt;
    }
    std::vector<PathCommand> commands;
    commands.reserve(outline->commands.size());
    for (const m::GlyphOutlineCommand& command : outline->commands) {
        commands.push_back(map_command(command, map));
    }
    return commands;
}

std::optional<std::vector<PathCommand>> line_band(const scene::LineSegment& line, double o) {
    const double t = line.thickness;
    if (!positive_finite(t)) {
        return std::nullopt;
    }
    const double x0 = line.from.x;
    const double y0 = line.from.y + o;
    const double x1 = line.to.x;
    const double y1 = line.to.y + o;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length = std::hypot(dx, dy);
    // Rejects zero length, which would divide by zero below, and also NaN or infinite end points,
    // since these make the length non-finite.
    if (!std::isfinite(length) || !(length > kDegenerateLength)) {
        return std::nullopt;
    }
    const double h = t / 2.0;
    // (nx, ny) is the line's normal scaled to half the thickness, and the band's corners are the
    // end points plus and minus it. A line from (0, 0) to (4, 0) of thickness 0.5 has the normal
    // (0, 0.25), so the band spans y from -0.25 to 0.25. It ends flush with the end points.
    const double nx = -dy * h / length;
    const double ny = dx * h / length;
    return std::vector<PathCommand>{MoveTo{x0 + nx, y0 + ny}, LineTo{x1 + nx, y1 + ny}, LineTo{x1 - nx, y1 - ny},
                                    LineTo{x0 - nx, y0 - ny}, Close{}};
}

std::optional<std::vector<PathCommand>> text_path(const font::FontContext& font, const scene::TextRun& run, double o) {
    if (!run.glyphs || run.glyphs->empty()) {
        return std::nullopt;
    }
    const draw::FontFace& face = font.faces().text(run.look.face);
    // Scales font units to the run's size. The glyph ids are looked up in this face, so they must
    // come from shaping with the same cut.
    const double k = run.size / static_cast<double>(face.units_per_em());
    std::vector<PathCommand> commands;
    for (const scene::PositionedTextGlyph& glyph : *run.glyphs) {
        // A glyph without a shape is left out and the rest of the run is still drawn. Glyphs with
        // no commands add nothing, so a run made only of these gives none.
        const auto shape = face.glyph_shape(glyph.glyph_id);
        if (!shape) {
            continue;
        }
        const double x = glyph.origin.x;
        const double y = glyph.origin.y + o;
        for (const m::GlyphOutlineCommand& command : draw::slanted(shape->outline, run.look.slant).commands) {
            // The face draws y up, so y is subtracted here, while the glyph cases of geometry_path
            // add it. With size 2, 1000 units per em, origin (10, 20) and offset 5, the point
            // (500, 700) lands at (11, 23.6). The slant is applied before this, in font units: a
            // slant of 0.2 first moves the point right by 140 units, giving x = 11.28.
            commands.push_back(map_command(command, [&](Point f) { return Point{x + k * f.x, y - k * f.y}; }));
        }
    }
    if (commands.empty()) {
        return std::nullopt;
    }
    return commands;
}

}  // namespace

base::Result<void, PaintError> check_export_options(const PageExportOptions& options) {
    if (!positive_finite(options.points_per_staff_space)) {
        return base::fail(PaintError::invalid_export_options("points_per_staff_space"));
    }
    if (!positive_finite(options.pixels_per_staff_space)) {
        return base::fail(PaintError::invalid_export_options("pixels_per_staff_space"));
    }
    if (!positive_finite(options.output_scale)) {
        return base::fail(PaintError::invalid_export_options("output_scale"));
    }
    // Two positive finite factors can still overflow or underflow: 1e200 times 1e200 is infinite,
    // and 1e-200 times 1e-200 is zero. NaN cannot arise after the checks above.
    const double effective = options.pixels_per_staff_space * options.output_scale;
    if (std::isinf(effective) || effective == 0.0) {
        return base::fail(PaintError::invalid_export_options("effective raster scale must be positive and finite"));
    }
    return {};
}

PathCommand affine_outline_command(const m::GlyphOutlineCommand& command,
                                   const stavel_layout::shape::ShapeTransform& t) {
    return map_command(command, [&](Point p) {
        return Point{t.xx * p.x + t.xy * p.y + t.tx, t.yx * p.x + t.yy * p.y + t.ty};
    });
}

PathCommand transform_outline_command(const m::GlyphOutlineCommand& command, double x0, double y0, double sx,
                                      double sy) {
    // The axes scale separately, and a negative factor mirrors: with origin (10, 20), sx 2 and sy
    // -2, the point (1, 3) goes to (12, 14).
    return map_command(command, [&](Point p) { return Point{x0 + sx * p.x, y0 + sy * p.y}; });
}

PathCommand convert_outline_command(const m::GlyphOutlineCommand& command) {
    return map_command(command, [](Point p) { return p; });
}

std::optional<std::vector<PathCommand>> geometry_path(const font::FontContext& font,
                                                      const scene::PaintGeometry& geometry, double o) {
    return std::visit(
        base::overloaded{
            [&](const scene::TransformedGlyph& g) {
                const stavel_layout::shape::ShapeTransform& t = g.transform;
                // The offset is added after the transform, so it shifts the finished glyph and is
                // not itself scaled or rotated.
                return glyph_path(font, g.name, [&](Point p) {
                    return Point{t.xx * p.x + t.xy * p.y + t.tx, t.yx * p.x + t.yy * p.y + t.ty + o};
                });
            },
            [&](const scene::Glyph& g) {
                return glyph_path(font, g.name, [&](Point p) {
                    return Point{g.origin.x + g.size * p.x, g.origin.y + o + g.size * p.y};
                });
            },
            [&](const scene::ScaledGlyph& g) {
                return glyph_path(font, g.name, [&](Point p) {
                    return Point{g.origin.x + g.scale_x * p.x, g.origin.y + o + g.scale_y * p.y};
                });
            },
            [&](const stavel_layout::shape::Bounds& b) -> std::optional<std::vector<PathCommand>> {
                return std::vector<PathCommand>{MoveTo{b.min_x, b.min_y + o}, LineTo{b.max_x, b.min_y + o},
                                                LineTo{b.max_x, b.max_y + o}, LineTo{b.min_x, b.max_y + o}, Close{}};
            },
            [&](const SharedList<Point>& points) -> std::optional<std::vector<PathCommand>> {
                if (!points || points->empty()) {
                    return std::nullopt;
                }
                std::vector<PathCommand> commands;
                // One move, a line to each further point and the close make one command more than
                // there are points.
                commands.reserve(points->size() + 1);
                commands.push_back(MoveTo{(*points)[0].x, (*points)[0].y + o});
                for (std::size_t i = 1; i < points->size(); ++i) {
                    commands.push_back(LineTo{(*points)[i].x, (*points)[i].y + o});
                }
                commands.push_back(Close{});
                return commands;
            },
            [&](const scene::LineSegment& line) { return line_band(line, o); },
            [&](const scene::CubicRibbon& ribbon) -> std::optional<std::vector<PathCommand>> {
                // The first four points are one edge and the last four the other, which must run
                // in the opposite direction: the line joins p[3] to p[4] and the close joins p[7]
                // to p[0].
                const auto& p = ribbon.points;
                return std::vector<PathCommand>{
                    MoveTo{p[0].x, p[0].y + o}, CubicTo{p[1].x, p[1].y + o, p[2].x, p[2].y + o, p[3].x, p[3].y + o},
                    LineTo{p[4].x, p[4].y + o}, CubicTo{p[5].x, p[5].y + o, p[6].x, p[6].y + o, p[7].x, p[7].y + o},
                    Close{}};
            },
            [&](const scene::TextRun& run) { return text_path(font, run, o); },
        },
        geometry);
}

bool path_intersects(std::span<const PathCommand> commands, double x, double y, double width, double height) {
    // Collects the bounding box of all points, control points included. A curve stays within the
    // hull of its points, so the box can be larger than the drawn shape: a cubic from (0, 0) to
    // (4, 0) with both controls at y 4 rises only to 3, yet a rectangle starting at y 3.5 can
    // still pass.
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    bool any = false;
    auto add = [&](double px, double py) {
        // Each axis skips its own NaN, so a point with one bad coordinate still counts on the
        // other axis.
        if (!std::isnan(px)) {
            min_x = std::min(min_x, px);
            max_x = std::max(max_x, px);
            any = true;
        }
        if (!std::isnan(py)) {
            min_y = std::min(min_y, py);
            max_y = std::max(max_y, py);
            any = true;
        }
    };
    for (const PathCommand& command : commands) {
        std::visit(base::overloaded{
                       [&](const MoveTo& c) { add(c.x, c.y); },
                       [&](const LineTo& c) { add(c.x, c.y); },
                       [&](const QuadTo& c) {
                           add(c.x1, c.y1);
                           add(c.x, c.y);
                       },
                       [&](const CubicTo& c) {
                           add(c.x1, c.y1);
                           add(c.x2, c.y2);
                           add(c.x, c.y);
                       },
                       [](const Close&) {},
                   },
                   command);
    }
    if (!any) {
        return false;
    }
    // Shared edges count as overlap: a path ending at x 4 meets a rectangle starting at x 4. If
    // one axis had only NaN values, its limits are still infinite and reversed, and the test fails
    // for a finite rectangle.
    return min_x <= x + width && max_x >= x && min_y <= y + height && max_y >= y;
}

}  // namespace stavel_paint::exports
