// A glyph as layout uses it: its resolved name, its exact ink, its box and the SMuFL anchors that join stems to
// noteheads and flags to stems, prepared once per font and glyph name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/metrics/engraving_metrics.h"

namespace stavel_layout::prepare {

using shape::Point;

/// Copies share their geometry and texts.
struct PreparedGlyph {
    std::optional<Point> stem_up_se;                       ///< "stemUpSE", in glyph coordinates
    std::optional<Point> stem_down_nw;                     ///< "stemDownNW"
    std::optional<Point> stem_up_nw;                       ///< "stemUpNW"
    std::optional<Point> stem_down_sw;                     ///< "stemDownSW"
    std::shared_ptr<const std::string> name;               ///< the resolved glyph name
    std::shared_ptr<const shape::ShapeGeometry> geometry;  ///< the ink, in glyph coordinates
    metrics::GlyphMetrics metrics;                         ///< the box and advance width
    /// Which stand-in supplied the glyph, when the font did not: the name of the font's fallback, "invalid
    /// flattened outline", or the sentence of a drawn notehead. Absent when the font supplied everything.
    std::shared_ptr<const std::string> fallback;
};

/// A prepared glyph held by every note that draws it, so that a note that may draw it holds one pointer, not a copy.
using SharedGlyph = std::shared_ptr<const PreparedGlyph>;

/// The glyph's ink drawn at `scale` with its origin at `origin`; absent when that placement is not finite.
[[nodiscard]] std::optional<shape::EngravingShape> placed_glyph_shape(const PreparedGlyph& glyph, double scale,
                                                                      Point origin);

}  // namespace stavel_layout::prepare
