/*
 * Fills a display list into a pixmap. The scaled view box, its edges rounded to whole pixels,
 * gives both the crop origin and the pixmap's size; each path is then converted to pixels relative
 * to that origin and painted in list order. Unusable scales, edges or sizes return an error before
 * a pixmap is created.
 */
#include "stavel/paint/export/raster.h"

#include <cmath>
#include <limits>

#include "base/overloaded.h"

namespace stavel_paint::exports {

namespace {

/// A point in pixels, computed in double precision and kept in single precision as the rasteriser stores it.
draw::Point pixel(double x, double y, double scale, double left, double top) {
    // The crop origin is subtracted before narrowing to float, so a crop far from zero keeps its
    // fractions of a pixel. The origin is a whole number, so the shift does not change how edges
    // fall within pixels.
    return {static_cast<double>(static_cast<float>(x * scale - left)),
            static_cast<double>(static_cast<float>(y * scale - top))};
}

draw::RasterPath raster_path(const std::vector<PathCommand>& commands, double scale, double left, double top) {
    draw::RasterPath path;
    for (const PathCommand& command : commands) {
        std::visit(base::overloaded{
                       [&](const MoveTo& c) { path.move_to(pixel(c.x, c.y, scale, left, top)); },
                       [&](const LineTo& c) { path.line_to(pixel(c.x, c.y, scale, left, top)); },
                       [&](const QuadTo& c) {
                           path.quad_to(pixel(c.x1, c.y1, scale, left, top), pixel(c.x, c.y, scale, left, top));
                       },
                       [&](const CubicTo& c) {
                           path.cubic_to(pixel(c.x1, c.y1, scale, left, top), pixel(c.x2, c.y2, scale, left, top),
                                         pixel(c.x, c.y, scale, left, top));
                       },
                       [&](const Close&) { path.close(); },
                   },
                   command);
    }
    return path;
}

}  // namespace

base::Result<draw::Pixmap, PaintError> rasterize_display_list(const PathDisplayList& list,
                                                              const PageExportOptions& options) {
    TRY(check_export_options(options));
    const double scale = options.pixels_per_staff_space * options.output_scale;
    const ViewBox& box = list.view_box;
    // std::round rounds halves away from zero.
    const double left = std::round(box.x * scale);
    const double top = std::round(box.y * scale);
    // The far edges are rounded themselves, not derived from a rounded width. At scale 10, x 0.04
    // and width 1.02 give edges 0 and 11, so 11 pixels, where rounding the width alone would give
    // 10.
    const double right = std::round((box.x + box.width) * scale);
    const double bottom = std::round((box.y + box.height) * scale);
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) {
        return base::fail(PaintError::invalid_export_options("absolute raster crop edges must be finite"));
    }
    const double width = right - left;
    const double height = bottom - top;
    constexpr double kLargest = std::numeric_limits<std::uint32_t>::max();
    // Finite edges can still lie so far apart that their difference is infinite, which the upper
    // bound rejects. A box whose edges round to the same pixel has extent 0 and fails too. Past
    // this test the casts to 32 bits are exact, as both extents are whole.
    if (!(width >= 1.0 && width <= kLargest && height >= 1.0 && height <= kLargest)) {
        return base::fail(PaintError::invalid_export_options("raster dimensions must fit in nonzero u32 extents"));
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    auto pixmap = draw::Pixmap::create(w, h);
    if (!pixmap) {
        return base::fail(PaintError::pixmap_allocation(w, h));
    }
    if (list.primitives) {
        for (const PathPrimitive& primitive : *list.primitives) {
            if (!primitive.commands) {
                continue;
            }
            pixmap->fill_path(raster_path(*primitive.commands, scale, left, top),
                              draw::Colour::from_rgba(primitive.colour), options.anti_alias);
        }
    }
    return std::move(*pixmap);
}

}  // namespace stavel_paint::exports
