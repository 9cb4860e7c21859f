/*
 * Lays styled runs out along a pen into one text object, adds the frames their styles ask for, and
 * moves finished objects. Each run is either shaped text or a single scaled glyph; both end as a
 * placed run with absolute positions, ink and a shaped advance, so framing and pen movement treat
 * them alike. A frame starts as a padded box, may grow to hold its ink, and becomes stroked line
 * segments. The object's shape is the union of the run and frame ink. Moving builds new primitives
 * and leaves the shared ones untouched, and a failure anywhere yields no object at all.
 */
#include "stavel/layout/annotations/text_object.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "stavel/layout/prepare/stroke_shape.h"

namespace stavel_layout::annotations {

namespace {

// A frame keeps this much room round its text, in multiples of the text size.
constexpr double kFramePaddingX = 0.18;
constexpr double kFramePaddingY = 0.12;
// A run without outlines is at least this wide.
constexpr double kMinimumRunWidth = 0.01;
// Ovals and circles are polygons of this many straight strokes, so that every frame consists of
// line segments and can be moved, shaped and painted in one way.
constexpr int kRoundFrameCorners = 32;

bool finite(double value) {
    return std::isfinite(value);
}
bool finite(Point p) {
    return finite(p.x) && finite(p.y);
}
bool finite(const Bounds& box) {
    return finite(box.min_x) && finite(box.min_y) && finite(box.max_x) && finite(box.max_y);
}

// An absent enclosure and an explicit None both mean no frame.
bool draws_frame(std::optional<TextEnclosure> frame) {
    return frame.has_value() && *frame != TextEnclosure::None;
}

/// Whether the frame's outline is a polygon on the ellipse of its box, which can cut across the corners of what
/// it frames.
bool is_inscribed_polygon(TextEnclosure frame) {
    // The last test leans on the order of the enumerators: Triangle and all values after it count
    // as polygons on the ellipse. A frame of another build must stand before Triangle.
    return frame == TextEnclosure::Oval || frame == TextEnclosure::Circle || frame >= TextEnclosure::Triangle;
}

/// How far the outline of `box` must grow about its centre to hold `content`: 1 when it holds it already.
double containing_scale(TextEnclosure frame, const Bounds& box, double thickness, const Bounds& content) {
    const std::vector<LineSegment> outline = enclosure_outline(frame, box, thickness);
    const Point centre{(box.min_x + box.max_x) / 2.0, (box.min_y + box.max_y) / 2.0};
    // Each edge is checked on its own. If the centre lies 4 from an edge's line and a corner of
    // the content reaches 5 in that direction, the outline must grow by 5 / 4 = 1.25. The largest
    // such ratio wins, and starting at 1 means the outline is not shrunk.
    double scale = 1.0;
    for (const LineSegment& edge : outline) {
        const double ex = edge.to.x - edge.from.x;
        const double ey = edge.to.y - edge.from.y;
        const double length = std::hypot(ex, ey);
        // The centre's distance from the edge's line, and each corner's reach toward it along the same normal.
        const double reach = std::fabs(ex * (centre.y - edge.from.y) - ey * (centre.x - edge.from.x)) / length;
        // An edge of no length makes the reach 0 / 0, which is not a number. The negated
        // comparisons are false for that too, so such an edge is skipped, as is one whose line
        // runs through the centre.
        if (!(length > 0.0) || !(reach > 0.0)) {
            continue;
        }
        const double nx = ey / length;
        const double ny = -ex / length;
        // Turns the normal to point from the centre towards the edge, whichever way round the
        // outline runs. Corners on the far side then give a negative distance and cannot raise the
        // scale.
        const double sign = (nx * (edge.from.x - centre.x) + ny * (edge.from.y - centre.y)) < 0.0 ? -1.0 : 1.0;
        for (const Point corner : {Point{content.min_x, content.min_y}, Point{content.max_x, content.min_y},
                                   Point{content.max_x, content.max_y}, Point{content.min_x, content.max_y}}) {
            const double along = sign * (nx * (corner.x - centre.x) + ny * (corner.y - centre.y));
            scale = std::max(scale, along / reach);
        }
    }
    // A tiny reach can push the ratio to infinity; the box then keeps its size.
    return std::isfinite(scale) ? scale : 1.0;
}

/// The padded, stroke-widened box of a frame, squared for squares and circles; absent when not finite or inverted.
/// A frame drawn as a polygon on the box's ellipse grows about its centre until it holds the `ink` it frames.
std::optional<Bounds> frame_box(TextEnclosure frame, Bounds extent, double size, double thickness,
                                std::optional<Bounds> ink) {
    // Half the stroke is added because the outline is drawn half a stroke inside the box. At size
    // 10 and thickness 1 this gives 1.8 + 0.5 = 2.3 at each side and 1.2 + 0.5 = 1.7 above and
    // below.
    const double pad_x = kFramePaddingX * size + thickness / 2.0;
    const double pad_y = kFramePaddingY * size + thickness / 2.0;
    Bounds box{extent.min_x - pad_x, extent.min_y - pad_y, extent.max_x + pad_x, extent.max_y + pad_y};
    if (!finite(box) || box.min_x > box.max_x || box.min_y > box.max_y) {
        return std::nullopt;
    }
    if (frame == TextEnclosure::Square || frame == TextEnclosure::Circle) {
        // The longer side counts and the centre stays put: a box 20 wide and 12 high becomes 20 by
        // 20, growing by 4 upwards and 4 downwards.
        const double side = std::max(box.max_x - box.min_x, box.max_y - box.min_y);
        const double cx = (box.min_x + box.max_x) / 2.0;
        const double cy = (box.min_y + box.max_y) / 2.0;
        box = {cx - side / 2.0, cy - side / 2.0, cx + side / 2.0, cy + side / 2.0};
        if (!finite(box) || box.min_x > box.max_x || box.min_y > box.max_y) {
            return std::nullopt;
        }
    }
    // This must follow the squaring, since the scale is measured on the outline of the final box,
    // and a circle's outline depends on the squared one.
    if (ink && is_inscribed_polygon(frame)) {
        const double scale = containing_scale(frame, box, thickness, *ink);
        if (scale > 1.0) {
            const double cx = (box.min_x + box.max_x) / 2.0;
            const double cy = (box.min_y + box.max_y) / 2.0;
            // The scale was measured on the centre line of the stroke, so only that part is scaled
            // and the half stroke is put back unchanged. With half width 10, thickness 2 and scale
            // 1.5 the result is (10 - 1) * 1.5 + 1 = 14.5, not 15.
            const double hx = ((box.max_x - box.min_x) / 2.0 - thickness / 2.0) * scale + thickness / 2.0;
            const double hy = ((box.max_y - box.min_y) / 2.0 - thickness / 2.0) * scale + thickness / 2.0;
            box = {cx - hx, cy - hy, cx + hx, cy + hy};
            if (!finite(box)) {
                return std::nullopt;
            }
        }
    }
    return box;
}

// Builds the frame in two forms from one outline: segments for painting and the union of their
// strokes as ink. A segment that yields no stroke shape is missing from the ink but stays among
// the segments. Without a union there is no frame.
std::optional<PreparedTextEnclosure> stroked_frame(TextEnclosure frame, const Bounds& box, std::optional<Rgba> colour,
                                                   double thickness) {
    std::vector<LineSegment> segments = enclosure_outline(frame, box, thickness);
    std::vector<EngravingShape> strokes;
    for (const LineSegment& segment : segments) {
        if (auto stroke = line_shape(segment)) {
            strokes.push_back(std::move(*stroke));
        }
    }
    auto outline = EngravingShape::union_of(strokes);
    if (!outline) {
        return std::nullopt;
    }
    return PreparedTextEnclosure{box, shape::share(std::move(segments)), thickness, std::move(*outline), frame, colour};
}

/// The frame of one run: round its ink horizontally (its advance without ink) and from ascent to descent.
std::optional<PreparedTextEnclosure> run_frame(const PreparedTextRun& run, double thickness) {
    // Callers must pass a run whose enclosure and shaped run are set, since both are dereferenced
    // below; draws_frame checks the first.
    if (!finite(thickness) || !(thickness > 0.0)) {
        return std::nullopt;
    }
    const double size = run.request.size;
    double left = run.origin.x;
    double right = run.origin.x + run.shaped->advance_x;
    if (run.ink) {
        left = run.ink->bounds().min_x;
        right = run.ink->bounds().max_x;
    }
    // The height comes from ascent and descent rather than from the ink, so frames round shaped
    // runs of the same font and size match whatever letters they hold. The ink itself is passed on
    // separately, for the polygons that must grow round it.
    const Bounds extent{left, run.baseline - run.shaped->ascent, right, run.baseline + run.shaped->descent};
    std::optional<Bounds> ink;
    if (run.ink) {
        ink = run.ink->bounds();
    }
    const auto box = frame_box(*run.enclosure, extent, size, thickness, ink);
    if (!box) {
        return std::nullopt;
    }
    return stroked_frame(*run.enclosure, *box, run.colour, thickness);
}

// Keeps the order in which fallbacks first appear and drops repeats, so a fallback shared by
// several runs is reported once for the object. A null list counts as empty.
void add_new_fallbacks(std::vector<TextFallback>& into, const SharedList<TextFallback>& from) {
    if (!from) {
        return;
    }
    for (const TextFallback& fallback : *from) {
        if (std::find(into.begin(), into.end(), fallback) == into.end()) {
            into.push_back(fallback);
        }
    }
}

// An absent shape stays absent and is no failure, so the result alone cannot tell the two cases
// apart; ok is cleared only when an existing shape cannot be moved. It is not set back to true, so
// one flag can gather many moves.
std::optional<EngravingShape> moved(const std::optional<EngravingShape>& shape, double dx, double dy, bool& ok) {
    if (!shape) {
        return std::nullopt;
    }
    auto result = shape->translated(dx, dy);
    if (!result) {
        ok = false;
    }
    return result;
}

LineSegment moved(const LineSegment& segment, double dx, double dy) {
    return {{segment.from.x + dx, segment.from.y + dy}, {segment.to.x + dx, segment.to.y + dy}, segment.thickness};
}

bool finite(const LineSegment& segment) {
    return finite(segment.from) && finite(segment.to);
}

// Returns a moved copy, or nothing if any part of it cannot be moved or stops being finite. The
// visitors must return a primitive, so they note failure in ok, and the half-moved result is
// dropped at the end.
std::optional<PreparedTextPrimitive> moved_primitive(const PreparedTextPrimitive& primitive, double dx, double dy) {
    bool ok = true;
    PreparedTextPrimitive result = std::visit(
        base::overloaded{
            [&](const PreparedTextEnclosure& frame) -> PreparedTextPrimitive {
                PreparedTextEnclosure out = frame;
                out.bounds = {frame.bounds.min_x + dx, frame.bounds.min_y + dy, frame.bounds.max_x + dx,
                              frame.bounds.max_y + dy};
                // The segment list is shared and may belong to other copies of the object, so a
                // new one is built instead of changing it in place.
                std::vector<LineSegment> segments;
                for (const LineSegment& segment : *frame.segments) {
                    segments.push_back(moved(segment, dx, dy));
                    ok = ok && finite(segments.back());
                }
                out.segments = shape::share(std::move(segments));
                if (auto shape = frame.shape.translated(dx, dy)) {
                    out.shape = std::move(*shape);
                } else {
                    ok = false;
                }
                ok = ok && finite(out.bounds);
                return out;
            },
            [&](const PreparedRunPrimitive& run) -> PreparedTextPrimitive {
                // The copy still points to the same shaped run, which needs no move: its advance,
                // ascent and descent are measured from the pen, not from the page.
                PreparedTextRun out = *run.run;
                out.origin = {out.origin.x + dx, out.origin.y + dy};
                out.baseline += dy;
                std::vector<PreparedTextGlyph> glyphs;
                for (const PreparedTextGlyph& glyph : *run.run->glyphs) {
                    PreparedTextGlyph g = glyph;
                    g.position = {g.position.x + dx, g.position.y + dy};
                    g.outline = moved(glyph.outline, dx, dy, ok);
                    ok = ok && finite(g.position);
                    glyphs.push_back(std::move(g));
                }
                out.glyphs = shape::share(std::move(glyphs));
                out.ink = moved(run.run->ink, dx, dy, ok);
                // The scene glyph has an origin of its own, which differs from the run's by the
                // glyph's lead. Without this step the paint would stay behind while the ink moves.
                if (out.glyph) {
                    out.glyph->origin = {out.glyph->origin.x + dx, out.glyph->origin.y + dy};
                    ok = ok && finite(out.glyph->origin);
                }
                ok = ok && finite(out.origin) && finite(out.baseline);
                return PreparedRunPrimitive{std::make_shared<const PreparedTextRun>(std::move(out)), run.kind};
            },
            [&](const PreparedTextLine& line) -> PreparedTextPrimitive {
                PreparedTextLine out{moved(line.segment, dx, dy), line.colour};
                ok = ok && finite(out.segment);
                return out;
            },
        },
        primitive);
    if (!ok) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

// The switch has no default, so compilers that warn about unhandled enumerators can point out a
// new error; the sentence after it covers values outside the enumeration.
std::string_view sentence(TextSceneError error) {
    switch (error) {
        case TextSceneError::InvalidGeometry:
            return "The text has a position, an offset or a frame that cannot be drawn.";
        case TextSceneError::InvalidRun:
            return "A run of the text has a size or style that cannot be shaped.";
        case TextSceneError::InvalidLyricMetrics:
            return "The lyric line settings are not valid lengths.";
        case TextSceneError::InvalidSpan:
            return "The span of a lyric line does not run from left to right.";
        case TextSceneError::NoRuns:
            return "The text has no runs to shape.";
    }
    return "The text cannot be prepared.";
}

std::optional<EngravingShape> line_shape(const LineSegment& segment) {
    return prepare::stroke_shape(segment.from, segment.to, segment.thickness);
}

std::optional<EngravingShape> bounds_shape(const Bounds& box) {
    auto geometry = shape::ShapeGeometry::from_bounds(box);
    if (!geometry) {
        return std::nullopt;
    }
    return EngravingShape::make(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)),
                                shape::ShapeTransform::identity());
}

// Gives the centre lines of the frame's strokes, so that the painted stroke touches the box from
// inside. The caller must have checked the box and thickness. Apart from the bracket, a frame is
// collected as corners and closed by the loop at the end.
std::vector<LineSegment> enclosure_outline(TextEnclosure frame, const Bounds& box, double thickness) {
    // The outline runs along the centre of the stroke.
    const double l = box.min_x + thickness / 2.0;
    const double u = box.min_y + thickness / 2.0;
    const double r = box.max_x - thickness / 2.0;
    const double b = box.max_y - thickness / 2.0;
    const double cx = (l + r) / 2.0;
    const double cy = (u + b) / 2.0;
    std::vector<Point> corners;
    switch (frame) {
        case TextEnclosure::None:
            return {};
        case TextEnclosure::Bracket: {
            // The arms take a fifth of the width but at most two fifths of the height, so the two
            // halves cannot meet in the middle. At 40 wide and 10 high the limits are 8 and 4, and
            // the arms are 4 long.
            const double arm = std::min(0.2 * (r - l), 0.4 * (b - u));
            return {
                {{l + arm, u}, {l, u}, thickness}, {{l, u}, {l, b}, thickness}, {{l, b}, {l + arm, b}, thickness},
                {{r - arm, u}, {r, u}, thickness}, {{r, u}, {r, b}, thickness}, {{r, b}, {r - arm, b}, thickness},
            };
        }
        case TextEnclosure::Diamond:
            corners = {{cx, u}, {r, cy}, {cx, b}, {l, cy}};
            break;
        case TextEnclosure::Oval:
        case TextEnclosure::Circle:
        case TextEnclosure::Triangle:
        case TextEnclosure::Pentagon:
        case TextEnclosure::Hexagon:
        case TextEnclosure::Heptagon:
        case TextEnclosure::Octagon:
        case TextEnclosure::Nonagon:
        case TextEnclosure::Decagon: {
            int count = kRoundFrameCorners;
            // The triangle is set by hand because the formula below fits only the values from
            // Pentagon on. It needs Pentagon to be 8 and the next five to follow in order: 8 - 3 =
            // 5 corners, up to 13 - 3 = 10 for Decagon.
            if (frame == TextEnclosure::Triangle) {
                count = 3;
            } else if (frame >= TextEnclosure::Pentagon) {
                // Pentagon to decagon: five to ten corners.
                count = static_cast<int>(frame) - 3;
            }
            const double hx = (r - l) / 2.0;
            const double hy = (b - u) / 2.0;
            for (int i = 0; i < count; ++i) {
                // The first corner stands at the top centre.
                const double angle = 2.0 * std::numbers::pi * i / count - std::numbers::pi / 2.0;
                // Since y grows downwards, a sine of -1 is the top. A triangle has its corners at
                // -90, 30 and 150 degrees; the lower two stand at cy + hy / 2, so its base lies
                // well above the bottom of the box. Such gaps are why polygon frames may have to
                // grow.
                corners.push_back({cx + hx * std::cos(angle), cy + hy * std::sin(angle)});
            }
            break;
        }
        case TextEnclosure::Rectangle:
        case TextEnclosure::Square:
            corners = {{l, u}, {r, u}, {r, b}, {l, b}};
            break;
    }
    std::vector<LineSegment> segments;
    segments.reserve(corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // The remainder leads the last corner back to the first and closes the outline.
        segments.push_back({corners[i], corners[(i + 1) % corners.size()], thickness});
    }
    return segments;
}

// Frames a finished box instead of a run. The size only sets the padding. The box also serves as
// the ink, so a polygon frame grows until it holds all four corners of the box.
std::optional<PreparedTextEnclosure> prepare_bounds_enclosure(TextEnclosure frame, const Bounds& box,
                                                              std::optional<Rgba> colour, double size,
                                                              double thickness) {
    if (frame == TextEnclosure::None || !finite(size) || !(size > 0.0) || !finite(thickness) || !(thickness > 0.0)) {
        return std::nullopt;
    }
    if (!finite(box) || box.min_x > box.max_x || box.min_y > box.max_y) {
        return std::nullopt;
    }
    const auto framed = frame_box(frame, box, size, thickness, box);
    if (!framed) {
        return std::nullopt;
    }
    return stroked_frame(frame, *framed, colour, thickness);
}

base::Result<PreparedTextRun, TextSceneError> place_shaped_run(const metrics::ShapeTextRequest& request,
                                                               std::shared_ptr<const metrics::ShapedTextRun> shaped,
                                                               std::optional<Rgba> colour,
                                                               std::optional<TextEnclosure> enclosure, double x,
                                                               double y) {
    if (!finite(x) || !finite(y) || !shaped) {
        return base::fail(TextSceneError::InvalidGeometry);
    }
    // One translation serves the whole run and each of its glyphs, so the glyph ink must already
    // lie at its place relative to the run's pen; adding the glyph's position as well would count
    // it twice.
    const shape::ShapeTransform at = shape::ShapeTransform::translation(x, y);
    std::vector<PreparedTextGlyph> glyphs;
    if (shaped->glyphs) {
        glyphs.reserve(shaped->glyphs->size());
        double pen_x = 0.0;
        double pen_y = 0.0;
        for (const metrics::ShapedTextGlyph& glyph : *shaped->glyphs) {
            PreparedTextGlyph placed;
            // An offset shifts only its own glyph, while the advance moves the pen for all that
            // follow. With x 100, advances 6 and 5 and an offset of 1 on the second glyph, the
            // glyphs stand at 100 and 107 and the pen ends at 111.
            placed.position = {x + pen_x + glyph.x_offset, y + pen_y + glyph.y_offset};
            placed.advance_x = glyph.x_advance;
            placed.advance_y = glyph.y_advance;
            if (glyph.ink) {
                placed.outline = EngravingShape::make(glyph.ink, at);
            }
            placed.source_index = glyph.cluster;
            placed.glyph_id = static_cast<std::uint16_t>(glyph.glyph_id);
            glyphs.push_back(std::move(placed));
            pen_x += glyph.x_advance;
            pen_y += glyph.y_advance;
        }
    }
    // Shaped runs carry no baseline offset of their own: the pen's y is the baseline.
    const double baseline = y;
    std::optional<EngravingShape> ink;
    if (shaped->ink) {
        ink = EngravingShape::make(shaped->ink, at);
    } else {
        // A run without outlines, such as a space, gets a box of its advance, ascent and descent
        // as ink, so it still takes up room in the object's shape. The minimum width keeps the box
        // from collapsing when the advance is zero.
        const Bounds box{x, baseline - shaped->ascent, x + std::max(shaped->advance_x, kMinimumRunWidth),
                         baseline + shaped->descent};
        if (finite(box) && box.min_x <= box.max_x && box.min_y <= box.max_y) {
            ink = bounds_shape(box);
        }
    }
    PreparedTextRun run;
    run.origin = {x, y};
    run.glyphs = shape::share(std::move(glyphs));
    // From here on the list is not null, even when the shaped run has none.
    run.fallbacks = shaped->fallbacks ? shaped->fallbacks : shape::share(std::vector<TextFallback>{});
    run.request = request;
    run.baseline = baseline;
    run.ink = std::move(ink);
    // Moved last, because the ink, the baseline box and the fallbacks above are read from it.
    run.shaped = std::move(shaped);
    run.enclosure = enclosure;
    run.colour = colour;
    return run;
}

namespace {

/// The run drawn as a glyph with the pen at (x, y): no text glyphs, the glyph's ink, and a shaped run of the glyph's
/// advance whose ascent and descent reach its ink, for a frame the run's style asks for.
base::Result<PreparedTextRun, TextSceneError> place_glyph_run(const metrics::EngravingMetrics& font,
                                                              const metrics::ShapeTextRequest& request,
                                                              const RunGlyph& glyph, std::optional<Rgba> colour,
                                                              std::optional<TextEnclosure> enclosure, double x,
                                                              double y) {
    if (!finite(x) || !finite(y) || !glyph.glyph || !glyph.glyph->name || !finite(glyph.scale) || !finite(glyph.lead) ||
        !finite(glyph.advance)) {
        return base::fail(TextSceneError::InvalidGeometry);
    }
    // The lead shifts the drawn glyph only. The run's origin stays at the pen, and the advance is
    // counted from there, so the lead does not move the next run unless the advance includes it.
    const Point origin{x + glyph.lead, y};
    auto ink = prepare::placed_glyph_shape(*glyph.glyph, glyph.scale, origin);
    if (!ink) {
        return base::fail(TextSceneError::InvalidGeometry);
    }
    auto shaped = metrics::ShapedTextRun::empty(font.text_style_id(), font.text_face_id());
    shaped.advance_x = glyph.advance;
    // Measured from the baseline with y growing downwards, and not below zero. Baseline 50 and ink
    // from 42 to 53 give ascent 8 and descent 3; ink from 42 to 47 gives ascent 8 and descent 0.
    shaped.ascent = std::max(y - ink->bounds().min_y, 0.0);
    shaped.descent = std::max(ink->bounds().max_y - y, 0.0);
    PreparedTextRun run;
    run.origin = {x, y};
    // Empty but not null, since moving a run walks this list without checking it.
    run.glyphs = shape::share(std::vector<PreparedTextGlyph>{});
    run.fallbacks = shape::share(std::vector<TextFallback>{});
    run.request = request;
    run.baseline = y;
    run.ink = std::move(ink);
    run.shaped = std::make_shared<const metrics::ShapedTextRun>(std::move(shaped));
    run.enclosure = enclosure;
    run.colour = colour;
    run.glyph = scene::ScaledGlyph{origin, glyph.scale, glyph.scale, glyph.glyph->name};
    return run;
}

}  // namespace

// Walks the runs with a pen that starts at (x, y) and moves on by each run's advance. The first
// run that cannot be shaped, placed or framed fails the whole text, so no partial object comes
// back.
base::Result<PreparedTextObject, TextSceneError> prepare_text_object(const metrics::EngravingMetrics& font,
                                                                     ObjectKey key, ObjectOwner owner,
                                                                     TextObjectKind kind,
                                                                     std::span<const TextRunRequest> runs, double x,
                                                                     double y) {
    if (runs.empty()) {
        return base::fail(TextSceneError::NoRuns);
    }
    if (!finite(x) || !finite(y)) {
        return base::fail(TextSceneError::InvalidGeometry);
    }
    std::vector<PreparedTextPrimitive> primitives;
    std::vector<TextFallback> fallbacks;
    std::vector<EngravingShape> ink;
    Point pen{x, y};
    for (const TextRunRequest& request : runs) {
        if (!finite(request.size) || !(request.size > 0.0)) {
            return base::fail(TextSceneError::InvalidRun);
        }
        const StyledText& text = request.text.get();
        // Built for glyph runs as well, because the placed run keeps it and the paint takes colour
        // and frame from the same style; a style that cannot be shaped is therefore refused there
        // too.
        const auto shaping = metrics::ShapeTextRequest::from_style_resolution(
            text.text, text.style, font.text_style_id(), font.text_face_id(), request.size);
        if (!shaping) {
            return base::fail(TextSceneError::InvalidRun);
        }
        const auto& drawn = text.style.resolved;
        auto placed =
            request.glyph
                ? place_glyph_run(font, *shaping, *request.glyph, drawn.color, drawn.enclosure, pen.x, pen.y)
                : place_shaped_run(*shaping,
                                   std::make_shared<const metrics::ShapedTextRun>(font.shape_text_request(*shaping)),
                                   drawn.color, drawn.enclosure, pen.x, pen.y);
        PreparedTextRun run = TRY(std::move(placed));
        // Kept apart because the run is moved away below, while the pen still needs its advance at
        // the end of the loop.
        const std::shared_ptr<const metrics::ShapedTextRun> shaped = run.shaped;
        if (run.ink) {
            ink.push_back(*run.ink);
        }
        add_new_fallbacks(fallbacks, run.fallbacks);
        auto shared_run = std::make_shared<const PreparedTextRun>(std::move(run));
        primitives.emplace_back(PreparedRunPrimitive{shared_run, request.kind});
        // The frame goes in right after its run, and the paint keeps this order.
        if (draws_frame(shared_run->enclosure)) {
            auto frame = run_frame(*shared_run, font.engraving_defaults().text_enclosure_thickness);
            if (!frame) {
                return base::fail(TextSceneError::InvalidGeometry);
            }
            ink.push_back(frame->shape);
            primitives.emplace_back(std::move(*frame));
        }
        // The pen moves by the text's advance alone. A frame's padding and stroke do not push the
        // next run away, so a framed run needs room of its own beside its neighbours.
        pen.x += shaped->advance_x;
        pen.y += shaped->advance_y;
    }
    PreparedTextObject object;
    object.owner = owner;
    object.key = key;
    object.primitives = shape::share(std::move(primitives));
    object.fallbacks = shape::share(std::move(fallbacks));
    // The baseline is that of the first run, even if a vertical advance has moved the pen since.
    object.baseline = y;
    object.shape = EngravingShape::union_of(ink);
    object.kind = kind;
    return object;
}

// Moves each primitive, the shape and the baseline by the same offset, so they stay in step
// without shaping again. Finite offsets can still overflow when added to large coordinates, hence
// the checks on the results.
base::Result<PreparedTextObject, TextSceneError> translate_text_object(const PreparedTextObject& object, double dx,
                                                                       double dy) {
    if (!finite(dx) || !finite(dy)) {
        return base::fail(TextSceneError::InvalidGeometry);
    }
    std::vector<PreparedTextPrimitive> primitives;
    primitives.reserve(object.primitives ? object.primitives->size() : 0);
    if (object.primitives) {
        for (const PreparedTextPrimitive& primitive : *object.primitives) {
            auto moved_one = moved_primitive(primitive, dx, dy);
            if (!moved_one) {
                return base::fail(TextSceneError::InvalidGeometry);
            }
            primitives.push_back(std::move(*moved_one));
        }
    }
    // The copy carries over what does not depend on position, such as key, owner, kind and
    // fallbacks; whatever holds coordinates must be replaced below, and so must any such field
    // added later.
    PreparedTextObject result = object;
    result.primitives = shape::share(std::move(primitives));
    bool ok = true;
    result.shape = moved(object.shape, dx, dy, ok);
    result.baseline = object.baseline + dy;
    if (!ok || !finite(result.baseline)) {
        return base::fail(TextSceneError::InvalidGeometry);
    }
    return result;
}

}  // namespace stavel_layout::annotations
