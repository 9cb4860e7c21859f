/*
 * Turns an accidental into the name of the glyph to draw for it. The enum value picks a row in a
 * constant table, and the font is asked only when that row names a plainer substitute. No state is
 * kept, so each call depends only on the font and the accidental. The returned views point at
 * string literals and stay valid for the whole program.
 */
#include "stavel/layout/attributes/accidental_glyphs.h"

#include <array>
#include <cstddef>

namespace stavel_layout::attributes {

namespace {

// Rows are matched to the enum by position alone, so a new accidental needs its row at the same
// index and a larger array size. A row missing under the declared size would hold two empty names,
// which compare equal and would be returned as an empty name.
struct AccidentalGlyph {
    std::string_view preferred;
    std::string_view fallback;  ///< the same as `preferred` where there is none
};

// Indexed by `Accidental`, in MusicXML's order.
constexpr std::array<AccidentalGlyph, 41> kAccidentalGlyphs{{
    {"accidentalSharp", "accidentalSharp"},
    {"accidentalNatural", "accidentalNatural"},
    {"accidentalFlat", "accidentalFlat"},
    {"accidentalDoubleSharp", "accidentalDoubleSharp"},
    {"accidentalSharpSharp", "accidentalSharpSharp"},
    {"accidentalDoubleFlat", "accidentalDoubleFlat"},
    {"accidentalNaturalSharp", "accidentalNaturalSharp"},
    {"accidentalNaturalFlat", "accidentalNaturalFlat"},
    {"accidentalQuarterToneFlatStein", "accidentalQuarterToneFlatStein"},
    {"accidentalQuarterToneSharpStein", "accidentalQuarterToneSharpStein"},
    {"accidentalThreeQuarterTonesFlatZimmermann", "accidentalThreeQuarterTonesFlatZimmermann"},
    {"accidentalThreeQuarterTonesSharpStein", "accidentalThreeQuarterTonesSharpStein"},
    {"accidentalSharpOneArrowDown", "accidentalSharp"},
    {"accidentalSharpOneArrowUp", "accidentalSharp"},
    {"accidentalNaturalOneArrowDown", "accidentalNatural"},
    {"accidentalNaturalOneArrowUp", "accidentalNatural"},
    {"accidentalFlatOneArrowDown", "accidentalFlat"},
    {"accidentalFlatOneArrowUp", "accidentalFlat"},
    {"accidentalDoubleSharpOneArrowDown", "accidentalDoubleSharp"},
    {"accidentalDoubleSharpOneArrowUp", "accidentalDoubleSharp"},
    {"accidentalDoubleFlatOneArrowDown", "accidentalDoubleFlat"},
    {"accidentalDoubleFlatOneArrowUp", "accidentalDoubleFlat"},
    {"accidentalOneArrowDown", "accidentalOneArrowDown"},
    {"accidentalOneArrowUp", "accidentalOneArrowUp"},
    {"accidentalTripleSharp", "accidentalTripleSharp"},
    {"accidentalTripleFlat", "accidentalTripleFlat"},
    {"accidentalQuarterToneSharpBusotti", "accidentalQuarterToneSharpBusotti"},
    {"accidentalSharpReversed", "accidentalSharpReversed"},
    {"accidentalQuarterToneFlatPenderecki", "accidentalQuarterToneFlatPenderecki"},
    {"accidentalThreeQuarterTonesFlatCouper", "accidentalThreeQuarterTonesFlatCouper"},
    {"accidentalBuyukMucennebSharp", "accidentalBuyukMucennebSharp"},
    {"accidentalKomaSharp", "accidentalKomaSharp"},
    {"accidentalKucukMucennebSharp", "accidentalKucukMucennebSharp"},
    {"accidentalBakiyeSharp", "accidentalBakiyeSharp"},
    {"accidentalBuyukMucennebFlat", "accidentalBuyukMucennebFlat"},
    {"accidentalBakiyeFlat", "accidentalBakiyeFlat"},
    {"accidentalKucukMucennebFlat", "accidentalKucukMucennebFlat"},
    {"accidentalKomaFlat", "accidentalKomaFlat"},
    {"accidentalSori", "accidentalSori"},
    {"accidentalKoron", "accidentalKoron"},
    {"accidentalNatural", "accidentalNatural"},
}};

}  // namespace

std::string_view available_accidental_name(const metrics::EngravingMetrics& font,
                                           stavel_model::notation::Accidental accidental) {
    // `at` throws `std::out_of_range` for an enum value beyond the 41 rows instead of reading past
    // the table.
    const AccidentalGlyph& glyph = kAccidentalGlyphs.at(static_cast<std::size_t>(accidental));
    // Equal names mean there is nothing to choose, so the font lookup is skipped and the name is
    // returned even if the font lacks that glyph.
    if (glyph.preferred == glyph.fallback || font.glyph(glyph.preferred)) {
        return glyph.preferred;
    }
    // The substitute is not looked up in the font. For example, a font without
    // `accidentalSharpOneArrowDown` yields `accidentalSharp`, which drops the arrow.
    return glyph.fallback;
}

}  // namespace stavel_layout::attributes
