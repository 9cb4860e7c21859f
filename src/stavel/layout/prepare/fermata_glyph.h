// The SMuFL glyph that draws a fermata: the one the score names, else the glyph of its shape on its side.
#pragma once

#include <string>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/model/marks.h"

namespace stavel_layout::prepare {

/// The fermata's own SMuFL glyph when the score gives one the font has; else its shape's glyph (short for angled,
/// long for square, the Henze forms for double-dot and half-curve, the curlew sign), above for an upright fermata
/// and below for an inverted one; the plain fermata for a shape without a glyph of its own or one the font lacks.
[[nodiscard]] std::string fermata_glyph(const stavel_model::notation::FermataMark& mark,
                                        const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::prepare
