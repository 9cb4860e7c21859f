/*
 * Places a glyph's ink by one transform, equal scale on both axes without rotation or skew, then
 * translation; missing geometry gives no shape.
 */
#include "stavel/layout/prepare/prepared_glyph.h"

namespace stavel_layout::prepare {

std::optional<shape::EngravingShape> placed_glyph_shape(const PreparedGlyph& glyph, double scale, Point origin) {
    if (!glyph.geometry) {
        return std::nullopt;
    }
    return shape::EngravingShape::make(glyph.geometry,
                                       shape::ShapeTransform{scale, 0.0, 0.0, scale, origin.x, origin.y});
}

}  // namespace stavel_layout::prepare
