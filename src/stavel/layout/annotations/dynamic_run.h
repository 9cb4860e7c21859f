// A dynamics mark as a run of pieces set left to right: SMuFL dynamic glyphs where the music font has them, plain
// text where it does not. Horizontal spacing measures the run and the expressive scene draws it from the same pieces.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stavel/layout/annotations/symbol_scale.h"
#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/model/common_values.h"
#include "stavel/model/direction.h"
#include "stavel/model/text_style.h"

namespace stavel_layout::annotations {

namespace run_piece {
/// A dynamic glyph drawn at `scale` times the run's relative size.
struct Glyph {
    std::shared_ptr<const std::string> name;
    double scale = 1.0;
};
/// A text piece; `size` is the run size handed to text preparation, which the piece's own style scales.
struct Text {
    stavel_model::notation::StyledText text;
    double size = kStandardTextSize;
};
}  // namespace run_piece
using RunPiece = std::variant<run_piece::Glyph, run_piece::Text>;

struct ResolvedDynamicRun {
    std::shared_ptr<const std::vector<RunPiece>> pieces;  ///< in reading order
    double glyph_scale = 1.0;                             ///< the mark's size factor
    double text_size = kStandardTextSize;                 ///< staff spaces
    double relative_size = 1.0;                           ///< text size against the standard size
    /// The frame of the mark's text style, drawn once around the whole run; absent when the style sets none.
    std::optional<stavel_model::notation::TextEnclosure> enclosure;
};

/// The glyph of one dynamic letter (f, m, n, p, r, s, z), or none.
[[nodiscard]] std::optional<std::string_view> dynamic_glyph(char32_t letter);

/// The text size a style asks for, in staff spaces: points scaled against 12.45 points, a size keyword by its
/// factor, 2.49 when unset.
[[nodiscard]] double styled_text_size(const stavel_model::notation::TextStyle& style);

/// The pieces of a dynamics mark drawn at the symbol size `size`. Each standard mark becomes a ligature of its
/// letters, else its combined glyph, when the font has either exactly, else one piece per letter; an other-dynamics
/// text becomes one text piece. None when the mark's text size is not a positive finite number.
[[nodiscard]] std::optional<ResolvedDynamicRun> resolve_dynamic_run(
    const stavel_model::score::direction::Dynamics& dynamics, const metrics::EngravingMetrics& font,
    stavel_model::notation::SymbolSize size = stavel_model::notation::SymbolSize::Full);

}  // namespace stavel_layout::annotations
