/*
 * Builds collision shapes and matching paint records for boxes, glyphs, strokes, polygons and
 * text, and finds the measure and time column for an x. Geometry goes through one of a few shape
 * makers, and a failed one comes back as an empty optional or false, which callers must check. The
 * append functions write to the caller's lists, and the paired ones add a shape and its paint
 * together or nothing. Glyph ink in the visitor comes from the caller's shape cache. Y grows
 * downward, so a text box begins at a smaller y than its baseline.
 */
#include "stavel/layout/scene/scene_shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "base/overloaded.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/prepare/stroke_shape.h"

namespace stavel_layout::scene {
namespace {

// The box is already in its final coordinates, so the shape keeps it under an identity transform.
// Bounds that from_bounds refuses give no shape, and the callers pass that absence on.
std::optional<shape::EngravingShape> box_shape(const Bounds& box) {
    auto geometry = shape::ShapeGeometry::from_bounds(box);
    if (!geometry) {
        return std::nullopt;
    }
    return shape::EngravingShape::make(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)),
                                       ShapeTransform::identity());
}

std::optional<shape::EngravingShape> placed_glyph(prepare::ShapeCache& cache, const metrics::EngravingMetrics& font,
                                                  const GlyphName& name, const ShapeTransform& transform) {
    // The name and the transform are checked before the cache is asked, so an unnamed or
    // non-finite glyph never causes a lookup. A glyph that the cache returns without geometry
    // gives no shape either.
    if (!name || !transform.is_finite()) {
        return std::nullopt;
    }
    const prepare::PreparedGlyph glyph = cache.glyph(font, *name);
    if (!glyph.geometry) {
        return std::nullopt;
    }
    return shape::EngravingShape::make(glyph.geometry, transform);
}

std::optional<shape::EngravingShape> text_box(double min_x, double max_x, double min_y, double max_y) {
    // The finite test must stand beside the order test: every comparison with NaN is false, so
    // min_x > max_x alone would let NaN through. Equal edges pass on to box_shape.
    if (!std::isfinite(min_x) || !std::isfinite(max_x) || !std::isfinite(min_y) || !std::isfinite(max_y) ||
        min_x > max_x || min_y > max_y) {
        return std::nullopt;
    }
    return box_shape({min_x, min_y, max_x, max_y});
}

}  // namespace

bool append_rect(const Bounds& box, PaintLayer layer, std::vector<shape::EngravingShape>& shapes, LayeredPaint& paint) {
    // The shape is made before either list is touched, so a refused box leaves shapes and paint as
    // they were.
    auto placed = box_shape(box);
    if (!placed) {
        return false;
    }
    shapes.push_back(std::move(*placed));
    paint.emplace_back(layer, box);
    return true;
}

bool append_glyph(const prepare::PreparedGlyph& glyph, PaintLayer layer, std::vector<shape::EngravingShape>& shapes,
                  LayeredPaint& paint, double x, double y, double scale) {
    // As in append_rect, the placement is tested first. The shape and the paint use the same
    // origin and scale, which keeps the collision ink on the drawn glyph.
    auto placed = prepare::placed_glyph_shape(glyph, scale, {x, y});
    if (!placed) {
        return false;
    }
    shapes.push_back(std::move(*placed));
    paint.emplace_back(layer, Glyph{{x, y}, scale, glyph.name});
    return true;
}

std::optional<shape::EngravingShape> paint_geometry_shape(const PaintGeometry& geometry,
                                                          const metrics::EngravingMetrics& font,
                                                          prepare::ShapeCache& cache) {
    return std::visit(
        base::overloaded{
            [&](const TransformedGlyph& g) { return placed_glyph(cache, font, g.name, g.transform); },
            [&](const Glyph& g) {
                // The six numbers are a 2×2 matrix followed by a translation. A plain glyph has
                // its size on both diagonal entries and no shear; the scaled glyph below differs
                // in having separate x and y factors.
                return placed_glyph(cache, font, g.name, {g.size, 0.0, 0.0, g.size, g.origin.x, g.origin.y});
            },
            [&](const ScaledGlyph& g) {
                return placed_glyph(cache, font, g.name, {g.scale_x, 0.0, 0.0, g.scale_y, g.origin.x, g.origin.y});
            },
            [&](const Bounds& b) { return box_shape(b); },
            [&](const SharedList<Point>& points) -> std::optional<shape::EngravingShape> {
                if (!points) {
                    return std::nullopt;
                }
                return prepare::polygon_shape(points);
            },
            [&](const LineSegment& l) { return prepare::stroke_shape(l.from, l.to, l.thickness); },
            [&](const CubicRibbon& r) -> std::optional<shape::EngravingShape> {
                // A cubic Bézier curve stays inside the hull of its control points, so their box
                // covers it, though it can be larger than the curve.
                const auto box = Bounds::of_points(r.points);
                if (!box) {
                    return std::nullopt;
                }
                return box_shape(*box);
            },
            [&](const TextRun& t) -> std::optional<shape::EngravingShape> {
                if (!t.glyphs || t.glyphs->empty()) {
                    return std::nullopt;
                }
                // The lowest baseline is the one with the largest y, hence fmax for lowest and
                // fmin for highest. With baselines 10 and 12 and size 4 the box runs from 10 − 3.2
                // = 6.8 to 12 + 1 = 13.
                double lowest = t.glyphs->front().origin.y;
                double highest = lowest;
                for (const PositionedTextGlyph& g : *t.glyphs) {
                    lowest = std::fmax(lowest, g.origin.y);
                    highest = std::fmin(highest, g.origin.y);
                }
                const PositionedTextGlyph& last = t.glyphs->back();
                // The width is read from the first and last glyph alone, so the run has to be
                // stored from left to right; a last glyph that ends left of the first makes
                // text_box answer none. The floor of 0.01 keeps a run without advance from having
                // a box of no width.
                return text_box(t.glyphs->front().origin.x, last.origin.x + std::fmax(last.advance, 0.01),
                                highest - 0.8 * t.size, lowest + 0.25 * t.size);
            },
        },
        geometry);
}

std::optional<PositionedText> positioned_text_geometry(const metrics::EngravingMetrics& font, std::string_view text,
                                                       double x, double baseline, double size) {
    const metrics::ShapedTextRun run = font.shape_text(text, size);
    std::vector<PositionedTextGlyph> glyphs;
    // The pen moves by advances alone. A glyph's offsets shift that glyph but not the ones after
    // it.
    double pen = x;
    if (run.glyphs) {
        glyphs.reserve(run.glyphs->size());
        for (const metrics::ShapedTextGlyph& g : *run.glyphs) {
            // The id is clamped before it is narrowed to 16 bits. A bare cast would wrap, turning
            // 0x10001 into 1, a different glyph.
            glyphs.push_back({{pen + g.x_offset, baseline + g.y_offset},
                              g.x_advance,
                              static_cast<std::uint16_t>(std::min<std::uint32_t>(g.glyph_id, 0xFFFF))});
            pen += g.x_advance;
        }
    }
    // The box takes its width from the run's total advance, not from the glyph list, so a text
    // without glyphs still gets a box 0.01 wide and an empty run. For x 10, baseline 20, size 4
    // and advance 6 it spans 10 to 16 and 16.8 to 21.
    auto box = text_box(x, x + std::fmax(run.advance_x, 0.01), baseline - 0.8 * size, baseline + 0.25 * size);
    if (!box) {
        return std::nullopt;
    }
    return PositionedText{std::move(*box), TextRun{size, shape::share(std::move(glyphs))}, run.advance_x};
}

bool required_glyph_is_exact(const metrics::EngravingMetrics& font, std::string_view name) {
    return font.resolve_required_glyph(name).is_exact();
}

OwnerColumn owner_from_x(std::span<const LayoutMeasure> measures, double x) {
    if (measures.empty()) {
        return {};
    }
    // For a measure at 10 with width 20, x = 7 gives 3, x = 35 gives 5 and x = 30 gives 0. A
    // shared edge is therefore at distance 0 from both neighbours, and the index decides.
    const auto distance = [x](const LayoutMeasure& m) {
        if (x < m.x) {
            return m.x - x;
        }
        if (x > m.x + m.width) {
            return x - m.x - m.width;
        }
        return 0.0;
    };
    const LayoutMeasure* nearest = &measures.front();
    double best = distance(*nearest);
    for (const LayoutMeasure& m : measures.subspan(1)) {
        const double d = distance(m);
        const auto order = base::total_order(d, best);
        // Ties compare the stored index and not the position in the span, so the choice does not
        // depend on the order of the measures.
        if (order < 0 || (order == 0 && m.index < nearest->index)) {
            nearest = &m;
            best = d;
        }
    }
    OwnerColumn owner{nearest->index, std::nullopt};
    // The index serves here as a position in the span. When it lies past the end, the columns of
    // the nearest measure itself are searched.
    const LayoutMeasure& searched = nearest->index < measures.size() ? measures[nearest->index] : *nearest;
    double best_segment = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < searched.segments.size(); ++i) {
        const double d = std::fabs(searched.x + searched.segments[i].x - x);
        // The first column is taken whatever its distance, so a measure with columns always yields
        // one. After that only a strictly smaller distance wins, which keeps the earlier column on
        // a tie. With the measure at 10, columns at 0, 4 and 8 and x = 15, the distances are 5, 1
        // and 3, giving column 1.
        if (!owner.segment || shape::total_less(d, best_segment)) {
            owner.segment = static_cast<std::uint32_t>(i);
            best_segment = d;
        }
    }
    return owner;
}

void append_stroke_shapes(std::span<const LineSegment> strokes, std::vector<shape::EngravingShape>& shapes) {
    for (const LineSegment& stroke : strokes) {
        if (auto placed = prepare::stroke_shape(stroke.from, stroke.to, stroke.thickness)) {
            shapes.push_back(std::move(*placed));
        }
    }
}

std::optional<std::vector<shape::EngravingShape>> all_stroke_shapes(std::span<const LineSegment> strokes) {
    std::vector<shape::EngravingShape> shapes;
    shapes.reserve(strokes.size());
    for (const LineSegment& stroke : strokes) {
        auto placed = prepare::stroke_shape(stroke.from, stroke.to, stroke.thickness);
        if (!placed) {
            // The shapes gathered so far are dropped, so a caller never takes a partial list for a
            // whole one. An empty input still succeeds, with an empty list.
            return std::nullopt;
        }
        shapes.push_back(std::move(*placed));
    }
    return shapes;
}

std::optional<std::vector<shape::EngravingShape>> all_polygon_shapes(std::span<const SharedList<Point>> polygons) {
    std::vector<shape::EngravingShape> shapes;
    shapes.reserve(polygons.size());
    for (const SharedList<Point>& points : polygons) {
        // A null list is turned into a failure before polygon_shape sees it, as in the paint
        // visitor.
        auto placed = points ? prepare::polygon_shape(points) : std::nullopt;
        if (!placed) {
            return std::nullopt;
        }
        shapes.push_back(std::move(*placed));
    }
    return shapes;
}

}  // namespace stavel_layout::scene
