// Which brace glyph spans a given height, and how far it is stretched. The lanes reserve room for the brace this
// chooses, and placement and the scene draw the same one.
#pragma once

#include <string_view>

#include "stavel/layout/metrics/engraving_metrics.h"

namespace stavel_layout::placed {

struct BraceGlyph {
    std::string_view glyph;         ///< "brace" or one of its alternates
    double horizontal_scale = 1.0;  ///< of the glyph's width
    double vertical_scale = 1.0;    ///< of the glyph's height: the drawn brace is the target height tall
};

/// The brace for a target height in staff spaces: the alternate whose proportions suit the stretch when the font
/// has it exactly, else "brace". A plain brace stretched in a font without alternates widens less than it grows.
[[nodiscard]] BraceGlyph brace_glyph_strategy(const metrics::EngravingMetrics& metrics, double target_height);

}  // namespace stavel_layout::placed
