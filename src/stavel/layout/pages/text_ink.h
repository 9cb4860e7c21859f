// A run of text shaped with the text face and set at a baseline point: the glyphs as the scene paints them and the
// ink as collision shape. The system marks and page texts set their short texts through it.
#pragma once

#include <optional>
#include <string_view>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/scene/paint.h"
#include "stavel/model/text_style.h"

namespace stavel_layout::pages {

struct SetText {
    shape::EngravingShape shape;  ///< the ink, or the run's box when the glyphs have none
    scene::TextRun run;
    double advance = 0.0;
};

/// The text at `size` with its baseline starting at (x, y); none when it cannot be shaped or has no glyphs.
[[nodiscard]] std::optional<SetText> positioned_text(const metrics::EngravingMetrics& metrics, std::string_view text,
                                                     double x, double y, double size);

/// The same for a styled text: its style scales the size.
[[nodiscard]] std::optional<SetText> positioned_styled_text(const metrics::EngravingMetrics& metrics,
                                                            const stavel_model::notation::StyledText& text, double x,
                                                            double y, double size);

}  // namespace stavel_layout::pages
