// What the scene draws: paint primitives, each owned by a scene object and drawn on a layer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/metrics/text_face.h"
#include "stavel/layout/scene/paint_layer.h"
#include "stavel/model/color.h"

namespace stavel_layout::scene {

using shape::Bounds;
using shape::Point;
using shape::ShapeTransform;
using shape::SharedList;
using Rgba = stavel_model::notation::Rgba;

/// A SMuFL glyph name, shared.
using GlyphName = std::shared_ptr<const std::string>;

struct LineSegment {
    Point from;
    Point to;
    double thickness = 0.0;
    friend bool operator==(const LineSegment&, const LineSegment&) = default;
};

/// A filled band between two cubic curves (the bodies of slurs and ties): the start, two controls and end of each.
struct CubicRibbon {
    std::array<Point, 8> points{};
    friend bool operator==(const CubicRibbon&, const CubicRibbon&) = default;
};

struct PositionedTextGlyph {
    Point origin;
    double advance = 0.0;  ///< the horizontal extent; it scales with the horizontal factor of a transform
    std::uint16_t glyph_id = 0;
    friend bool operator==(const PositionedTextGlyph&, const PositionedTextGlyph&) = default;
};

struct TransformedGlyph {
    ShapeTransform transform;
    GlyphName name;
};
struct Glyph {
    Point origin;
    double size = 1.0;
    GlyphName name;
};
struct ScaledGlyph {
    Point origin;
    double scale_x = 1.0;
    double scale_y = 1.0;
    GlyphName name;
};
struct TextRun {
    double size = 1.0;
    SharedList<PositionedTextGlyph> glyphs;
    metrics::TextLook look;  ///< the text font's face the glyph ids belong to, and the slant they are drawn with
};

/// What to draw; the variant index is the geometry's tag: transformed glyph, glyph, scaled glyph, box, polygon,
/// line, ribbon, text run.
using PaintGeometry =
    std::variant<TransformedGlyph, Glyph, ScaledGlyph, Bounds, SharedList<Point>, LineSegment, CubicRibbon, TextRun>;

struct PaintPrimitive {
    PaintGeometry geometry;
    std::uint64_t owner = 0;  ///< the owning object's id
    std::optional<Rgba> colour;
    PaintLayer layer{};
};

/// The geometry moved by (dx, dy); sizes, scales, thicknesses and names are unchanged.
[[nodiscard]] PaintGeometry translated_geometry(const PaintGeometry& geometry, double dx, double dy);
/// The geometry mapped by the transform, with sizes scaled by the horizontal and vertical factors.
[[nodiscard]] PaintGeometry transformed_geometry(const PaintGeometry& geometry, const ShapeTransform& transform,
                                                 double scale_x, double scale_y);

}  // namespace stavel_layout::scene
