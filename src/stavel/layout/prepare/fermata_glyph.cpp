/*
 * Settles a fermata's glyph name in three tries: the name the mark carries, one built from the
 * shape table, then the plain fermata. The font is asked about the first two, and a name it lacks
 * passes the choice on. The last is returned without asking, so the result is never empty.
 */
#include "stavel/layout/prepare/fermata_glyph.h"

#include <array>
#include <string_view>
#include <utility>
#include <variant>

namespace stavel_layout::prepare {
namespace {

using stavel_model::notation::NamedFermataShape;

struct ShapeGlyph {
    NamedFermataShape shape;
    std::string_view stem;
    bool sided;  ///< "Above" or "Below" follows the stem
};

constexpr std::array<ShapeGlyph, 8> kShapeGlyphs{{
    {NamedFermataShape::Normal, "fermata", true},
    {NamedFermataShape::Angled, "fermataShort", true},
    {NamedFermataShape::Square, "fermataLong", true},
    {NamedFermataShape::DoubleAngled, "fermataVeryShort", true},
    {NamedFermataShape::DoubleSquare, "fermataVeryLong", true},
    {NamedFermataShape::DoubleDot, "fermataLongHenze", true},
    {NamedFermataShape::HalfCurve, "fermataShortHenze", true},
    {NamedFermataShape::Curlew, "curlewSign", false},
}};

std::string sided(std::string_view stem, bool above) {
    return std::string(stem) + (above ? "Above" : "Below");
}

std::string shape_glyph(NamedFermataShape shape, bool above) {
    for (const ShapeGlyph& entry : kShapeGlyphs) {
        if (entry.shape == shape) {
            // An inverted `Angled` mark joins "fermataShort" and "Below" into "fermataShortBelow";
            // `Curlew` gives "curlewSign" on either side.
            return entry.sided ? sided(entry.stem, above) : std::string(entry.stem);
        }
    }
    return sided("fermata", above);
}

}  // namespace

std::string fermata_glyph(const stavel_model::notation::FermataMark& mark, const metrics::EngravingMetrics& font) {
    if (mark.smufl && font.glyph(*mark.smufl)) {
        return *mark.smufl;
    }
    const bool above = !mark.inverted;
    // Null when the variant holds something other than a named shape, which goes straight to the
    // plain fermata on the mark's side.
    const auto* named = std::get_if<NamedFermataShape>(&mark.shape);
    if (named != nullptr) {
        std::string glyph = shape_glyph(*named, above);
        if (font.glyph(glyph)) {
            return glyph;
        }
    }
    return sided("fermata", above);
}

}  // namespace stavel_layout::prepare
