// Why the painter could not be built or could not draw; `message()` is a sentence for the musician.
#pragma once

#include <cstdint>
#include <string>

#include <optional>

#include "stavel/core/core_error.h"
#include "stavel/layout/metrics/engraving_metrics.h"

namespace stavel_paint {

struct PaintError {
    enum class Kind : std::uint8_t {
        EmbeddedFont,    ///< an embedded font file did not parse; `detail` names the font-table row
        Metadata,        ///< the SMuFL metadata or the glyph-name registry did not parse; `detail` is the reader's text
        Grid,            ///< the measure column grid could not be built; `grid_error` says why
        LaneOutOfRange,  ///< `index` is the lane asked for
        ColumnMeasureOutOfRange,  ///< `index` is the column's measure
        PageOutOfRange,           ///< `index` is the page asked for
        InvalidScale,             ///< `value` is the scale given
        FontContextMismatch,      ///< the layout was made with `layout_context`, the painter holds `painter_context`
        PixmapAllocation,         ///< a `width` × `height` pixmap could not be made
        InvalidExportOptions,     ///< `detail` names what is wrong
        PngEncoding,              ///< `detail` is the encoder's message
        OutputStopped,            ///< the destination of a document stopped taking its bytes
    };
    Kind kind = Kind::EmbeddedFont;
    std::string detail;
    std::uint64_t index = 0;
    double value = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    stavel_layout::metrics::FontContextId layout_context;
    stavel_layout::metrics::FontContextId painter_context;
    std::optional<stavel_core::CoreError> grid_error;

    [[nodiscard]] static PaintError grid(stavel_core::CoreError error);
    [[nodiscard]] static PaintError lane_out_of_range(std::uint64_t lane);
    [[nodiscard]] static PaintError column_measure_out_of_range(std::uint32_t measure);
    [[nodiscard]] static PaintError page_out_of_range(std::uint64_t page);
    [[nodiscard]] static PaintError invalid_scale(double scale);
    [[nodiscard]] static PaintError font_context_mismatch(const stavel_layout::metrics::FontContextId& layout,
                                                          const stavel_layout::metrics::FontContextId& painter);
    [[nodiscard]] static PaintError pixmap_allocation(std::uint32_t width, std::uint32_t height);
    [[nodiscard]] static PaintError invalid_export_options(std::string what);
    [[nodiscard]] static PaintError png_encoding(std::string what);
    [[nodiscard]] static PaintError output_stopped();

    [[nodiscard]] std::string message() const;
};

}  // namespace stavel_paint
