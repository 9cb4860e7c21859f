// The SMuFL glyph that draws an accidental, with a plainer sign where the font lacks an arrowed one.
#pragma once

#include <string_view>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/model/common_values.h"

namespace stavel_layout::attributes {

/// The accidental's own glyph when the font has it, else its fallback: the arrowed signs fall back to their sign
/// without the arrow; every other accidental keeps its glyph.
[[nodiscard]] std::string_view available_accidental_name(const metrics::EngravingMetrics& font,
                                                         stavel_model::notation::Accidental accidental);

}  // namespace stavel_layout::attributes
