// The undertie that joins syllables sung on one note, and the room it takes between them. Spacing measures it and
// the lyric scene draws it from the same choice, so the room kept for the undertie is the room it is drawn in.
#pragma once

#include <optional>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/model/text_style.h"

namespace stavel_layout::lyrics {

/// An elision drawn as the music font's undertie, at the size of the lyric's text. From the pen after the syllable
/// before, the undertie's ink keeps a clearance, and the next syllable starts as far again after its ink.
struct ElisionUndertie {
    prepare::SharedGlyph glyph;
    double scale = 1.0;  ///< the text size over the music font's em of four spaces
    double lead = 0.0;   ///< from the pen to the glyph's origin
    double room = 0.0;   ///< how far the pen moves on: the ink and the clearance on either side
    double width = 0.0;  ///< of the ink

    /// The undertie's ink with the pen at `pen` on the baseline; absent when that placement is not finite.
    [[nodiscard]] std::optional<shape::EngravingShape> ink_at(shape::Point pen) const;
};

/// The undertie an elision is drawn as: of the font's narrow, normal and wide elision glyphs the one whose width is
/// nearest that of the sign the elision writes, as the text face sets it, or the narrowest where it writes none or
/// one the text face lacks. `size` is the lyric's text size before its style scales it. None when the music font
/// has no elision glyph, and the elision's text is then set as text.
[[nodiscard]] std::optional<ElisionUndertie> elision_undertie(const metrics::EngravingMetrics& font,
                                                              prepare::ShapeCache& cache,
                                                              const stavel_model::notation::StyledText& sign,
                                                              double size);

}  // namespace stavel_layout::lyrics
