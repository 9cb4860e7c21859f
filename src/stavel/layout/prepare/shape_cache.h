// Glyph shapes prepared once per font and glyph name, and the choice of notehead and flag glyphs. Noteheads that a
// font may lack (rhythmic slashes, back-slashed and triangle heads) are drawn here, so that layout never stops on a
// missing glyph.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/prepared_glyph.h"
#include "stavel/model/note.h"

namespace stavel_layout::prepare {

/// Owned by one layout stage on one thread; it only grows. Copies of its glyphs share their ink and names.
class ShapeCache {
  public:
    /// The named glyph of the font, prepared on first use: the font's own or its stand-in, with the stand-in named
    /// in `fallback`.
    [[nodiscard]] PreparedGlyph glyph(const metrics::EngravingMetrics& font, std::string_view name);
    /// The same glyph, held once by the cache and every caller.
    [[nodiscard]] SharedGlyph shared_glyph(const metrics::EngravingMetrics& font, std::string_view name);
    /// The notehead of a note, drawn where the font lacks a slash, back-slashed or triangle head.
    [[nodiscard]] PreparedGlyph notehead(const metrics::EngravingMetrics& font, const stavel_model::score::Note& note);
    /// The named slash glyph, or the drawn rhythmic slash when the font lacks it.
    [[nodiscard]] PreparedGlyph rhythmic_slash(const metrics::EngravingMetrics& font, std::string_view name);

  private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using NamedGlyphs = std::unordered_map<std::string, SharedGlyph, NameHash, std::equal_to<>>;

    std::unordered_map<metrics::FontContextId, NamedGlyphs, metrics::FontContextIdHash> glyphs_;
};

/// The SMuFL notehead of a note: its own glyph name when the score gives one, else by notehead shape, fill and
/// note value.
[[nodiscard]] std::string notehead_glyph(const stavel_model::score::Note& note);

/// The slash that stands for a note of this value in slash notation: hollow for a half note or longer, so that the
/// rhythm still reads, else the slash with horizontal ends.
[[nodiscard]] std::string_view rhythmic_slash_glyph(stavel_model::music::NoteBase base);

/// The flag of an unbeamed note on a stem up or down; none for a quarter note or longer. A note that prints dots
/// takes the font's short flag where it has one.
[[nodiscard]] std::optional<std::string> flag_glyph(const stavel_model::score::Note& note, bool down,
                                                    const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::prepare
