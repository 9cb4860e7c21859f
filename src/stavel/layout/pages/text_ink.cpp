/*
 * Turns plain or styled text into glyphs placed on the page together with a shape of their ink.
 * Both public functions have the metrics shape the text, then hand the run to `set_run`, which
 * places it from x on the baseline y. An empty result means nothing could be set.
 */
#include "stavel/layout/pages/text_ink.h"

#include <cmath>
#include <vector>

#include "stavel/layout/geometry/shape_geometry.h"

namespace stavel_layout::pages {

namespace {

std::optional<SetText> set_run(const metrics::ShapedTextRun& shaped, double x, double y, double size) {
    if (!shaped.glyphs || shaped.glyphs->empty() || !std::isfinite(x) || !std::isfinite(y)) {
        return std::nullopt;
    }
    std::vector<scene::PositionedTextGlyph> glyphs;
    // Advance is summed relative to x, so it doubles as the run's width: advances 5 and 4 at x =
    // 10 start glyphs at 10 and 15, before offsets, and leave 9.
    double pen = 0.0;
    for (const metrics::ShapedTextGlyph& glyph : *shaped.glyphs) {
        glyphs.push_back({{x + pen + glyph.x_offset, y + glyph.y_offset},
                          glyph.x_advance,
                          static_cast<std::uint16_t>(glyph.glyph_id)});
        pen += glyph.x_advance;
    }
    std::optional<shape::EngravingShape> ink;
    if (shaped.ink) {
        ink = shape::EngravingShape::make(shaped.ink, shape::ShapeTransform::translation(x, y));
    }
    if (!ink) {
        // Without usable outlines a box from ascent to descent stands in; the 1e-3 minimums keep
        // its right and bottom edges beyond x and y when advance or descent is zero.
        const auto box = shape::ShapeGeometry::from_bounds(
            {x, y - shaped.ascent, x + std::max(pen, 1e-3), y + std::max(shaped.descent, 1e-3)});
        if (!box) {
            return std::nullopt;
        }
        ink = shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(*box));
    }
    return SetText{*ink, {size, shape::share(std::move(glyphs))}, pen};
}

}  // namespace

std::optional<SetText> positioned_text(const metrics::EngravingMetrics& metrics, std::string_view text, double x,
                                       double y, double size) {
    // Written as a negation so that NaN is refused too.
    if (!(size > 0.0) || !std::isfinite(size)) {
        return std::nullopt;
    }
    return set_run(metrics.shape_text(text, size), x, y, size);
}

std::optional<SetText> positioned_styled_text(const metrics::EngravingMetrics& metrics,
                                              const stavel_model::notation::StyledText& text, double x, double y,
                                              double size) {
    const auto request =
        metrics::ShapeTextRequest::from_styled_text(text, metrics.text_style_id(), metrics.text_face_id(), size);
    if (!request) {
        return std::nullopt;
    }
    // Takes the request's size, the one the run was shaped with.
    return set_run(metrics.shape_text_request(*request), x, y, request->size);
}

}  // namespace stavel_layout::pages
