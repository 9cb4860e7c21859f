// The small builders every scene section shares: collision shapes and paint from strokes, boxes, glyphs and texts,
// the shape of any paint geometry, and the measure and time column that an x belongs to. Pure functions over the
// caller's values; none of them touches the scene builder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/prepared_glyph.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/paint.h"

namespace stavel_layout::scene {

/// The paint of one object as it is gathered: each geometry with its layer.
using LayeredPaint = std::vector<std::pair<PaintLayer, PaintGeometry>>;

/// Appends the filled box to the shapes and a box primitive to the paint; appends nothing and answers false when the
/// box is not finite and ordered.
bool append_rect(const Bounds& box, PaintLayer layer, std::vector<shape::EngravingShape>& shapes, LayeredPaint& paint);
/// Appends the glyph's ink placed at (x, y) with a uniform scale, and its glyph primitive; appends nothing and
/// answers false when that placement is not finite.
bool append_glyph(const prepare::PreparedGlyph& glyph, PaintLayer layer, std::vector<shape::EngravingShape>& shapes,
                  LayeredPaint& paint, double x, double y, double scale);

/// The collision shape of a paint geometry: glyphs by their prepared ink, boxes, polygons and strokes as drawn, a
/// ribbon by the box of its control points and a text run by its box from 0.8 of its size above the highest
/// baseline to 0.25 below the lowest. Absent when the geometry cannot give one.
[[nodiscard]] std::optional<shape::EngravingShape> paint_geometry_shape(const PaintGeometry& geometry,
                                                                        const metrics::EngravingMetrics& font,
                                                                        prepare::ShapeCache& cache);

struct PositionedText {
    shape::EngravingShape shape;
    PaintGeometry paint;   ///< always a text run
    double advance = 0.0;  ///< the shaped run's advance
};
/// The text shaped at `size` with its pen starting at (x, baseline): its glyph run and its box, from 0.8 × size
/// above the baseline to 0.25 × size below and at least 0.01 wide. Absent when that box is not finite.
[[nodiscard]] std::optional<PositionedText> positioned_text_geometry(const metrics::EngravingMetrics& font,
                                                                     std::string_view text, double x, double baseline,
                                                                     double size);

/// Whether the font has the glyph itself, not a stand-in of any kind.
[[nodiscard]] bool required_glyph_is_exact(const metrics::EngravingMetrics& font, std::string_view name);

struct OwnerColumn {
    std::optional<std::uint32_t> measure;
    std::optional<std::uint32_t> segment;
    friend bool operator==(const OwnerColumn&, const OwnerColumn&) = default;
};
/// The measure nearest to x (distance 0 inside it; ties to the smaller index) and its time column nearest to x (ties
/// to the earlier column).
[[nodiscard]] OwnerColumn owner_from_x(std::span<const LayoutMeasure> measures, double x);

/// The shapes of the strokes, leaving out those that give none.
void append_stroke_shapes(std::span<const LineSegment> strokes, std::vector<shape::EngravingShape>& shapes);
/// The shapes of all strokes, or none when one of them gives none.
[[nodiscard]] std::optional<std::vector<shape::EngravingShape>> all_stroke_shapes(std::span<const LineSegment> strokes);
/// The shapes of all polygons, or none when one of them gives none.
[[nodiscard]] std::optional<std::vector<shape::EngravingShape>> all_polygon_shapes(
    std::span<const SharedList<Point>> polygons);

}  // namespace stavel_layout::scene
