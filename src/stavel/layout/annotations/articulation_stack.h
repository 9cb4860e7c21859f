// The articulations of one chord stack as the glyphs to draw, in the order they are stacked outward from the
// chord: each mark's side, the nearest marks first, neighbouring pairs merged into one combined SMuFL glyph where
// the font has one, and for every mark the first glyph name the font has.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/model/marks.h"
#include "stavel/model/position.h"

namespace stavel_layout::annotations {

struct ResolvedArticulation {
    stavel_model::notation::ManualPosition position;  ///< the (first) mark's own
    std::shared_ptr<const std::string> glyph;
    double scale = 1.0;
    bool above = true;
    bool authored = false;  ///< the glyph carries a position given in the score
};

/// The stem of a glyph name with "Above" or "Below" appended.
[[nodiscard]] std::shared_ptr<const std::string> side(std::string_view stem, bool above);

/// The one glyph that shows two articulation kinds together (given by their index in the model's kind list, in
/// either order), with its side; none for a pair that has none.
[[nodiscard]] std::optional<std::shared_ptr<const std::string>> combined_glyph(std::size_t first, std::size_t second,
                                                                               bool above);

/// A fermata above (upright) or below (inverted), drawn with the glyph of its shape: full size, no position of its
/// own.
[[nodiscard]] ResolvedArticulation resolved_fermata(const stavel_model::notation::FermataMark& mark,
                                                    const metrics::EngravingMetrics& font);

/// Whether the font has a glyph of this name.
using GlyphSupport = std::function<bool(std::string_view)>;

/// The glyphs of a stack whose marks default to the side `above_by_default` (a mark's own placement wins; breath
/// marks and caesuras without one stand above): marks below first, then above, each side from the note outward.
[[nodiscard]] std::vector<ResolvedArticulation> resolve_stack_with_support(
    std::span<const stavel_model::notation::ArticulationMark> marks, bool above_by_default,
    const GlyphSupport& supported);

}  // namespace stavel_layout::annotations
