/*
 * Builds the painter's error values and turns them into text. Each factory sets the kind and just
 * the fields that kind needs, leaving the rest at their defaults, and message() later picks the
 * wording by kind and reads those same fields. A new kind therefore needs its enumerator, a way to
 * fill its fields and a case in message() that reads no others.
 */
#include "stavel/paint/paint_error.h"

#include "base/number_text.h"

namespace stavel_paint {

PaintError PaintError::grid(stavel_core::CoreError error) {
    PaintError e{Kind::Grid};
    e.grid_error = error;
    return e;
}

PaintError PaintError::lane_out_of_range(std::uint64_t lane) {
    PaintError e{Kind::LaneOutOfRange};
    e.index = lane;
    return e;
}

PaintError PaintError::column_measure_out_of_range(std::uint32_t measure) {
    PaintError e{Kind::ColumnMeasureOutOfRange};
    e.index = measure;
    return e;
}

PaintError PaintError::page_out_of_range(std::uint64_t page) {
    PaintError e{Kind::PageOutOfRange};
    e.index = page;
    return e;
}

PaintError PaintError::invalid_scale(double scale) {
    PaintError e{Kind::InvalidScale};
    e.value = scale;
    return e;
}

PaintError PaintError::font_context_mismatch(const stavel_layout::metrics::FontContextId& layout,
                                             const stavel_layout::metrics::FontContextId& painter) {
    PaintError e{Kind::FontContextMismatch};
    e.layout_context = layout;
    e.painter_context = painter;
    return e;
}

PaintError PaintError::pixmap_allocation(std::uint32_t width, std::uint32_t height) {
    PaintError e{Kind::PixmapAllocation};
    e.width = width;
    e.height = height;
    return e;
}

PaintError PaintError::invalid_export_options(std::string what) {
    // Positional initialisation: the text lands in `detail` because that is the second member of
    // PaintError. Reordering the struct's first two members would break this and png_encoding.
    return PaintError{Kind::InvalidExportOptions, std::move(what)};
}

PaintError PaintError::png_encoding(std::string what) {
    return PaintError{Kind::PngEncoding, std::move(what)};
}

PaintError PaintError::output_stopped() {
    return PaintError{Kind::OutputStopped};
}

std::string PaintError::message() const {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind added without a message.
    switch (kind) {
        case Kind::EmbeddedFont:
            return "embedded font failed to parse: " + detail;
        case Kind::Metadata:
            return "SMuFL metadata failed to parse: " + detail;
        case Kind::Grid:
            // An error of this kind made without grid() has no grid_error, so the text falls back
            // to `detail` instead of dereferencing an empty optional.
            return "grid construction failed: " + (grid_error ? grid_error->message() : detail);
        case Kind::LaneOutOfRange:
            return "lane index " + std::to_string(index) + " out of range";
        case Kind::ColumnMeasureOutOfRange:
            return "column measure index " + std::to_string(index) + " out of range";
        case Kind::PageOutOfRange:
            return "page index " + std::to_string(index) + " is out of range";
        case Kind::InvalidScale:
            return "scale must be positive and finite, got " + base::float_text(value);
        case Kind::FontContextMismatch:
            return "layout font context " + stavel_layout::metrics::debug_text(layout_context) +
                   " is incompatible with painter font context " + stavel_layout::metrics::debug_text(painter_context);
        case Kind::PixmapAllocation:
            return "could not allocate pixmap " + std::to_string(width) + "x" + std::to_string(height);
        case Kind::InvalidExportOptions:
            return "invalid export options: " + detail;
        case Kind::PngEncoding:
            return "PNG encoding failed: " + detail;
        case Kind::OutputStopped:
            return "output stopped before the document was finished";
    }
    // Reached only when `kind` holds a value outside the enumerators; it also gives every path a
    // return value.
    return detail;
}

}  // namespace stavel_paint
