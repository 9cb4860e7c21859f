// The drawing layers of scene and page paint, lowest first: paint is sorted by layer and drawn in that order.
#pragma once

#include <cstdint>

namespace stavel_layout::scene {

enum class PaintLayer : std::uint8_t {
    StaffLines = 0,  ///< staff and ledger lines
    Rule = 1,        ///< stems, beams, tremolo strokes, barlines, ending lines, brackets and other stroked rules
    Glyph = 2,       ///< noteheads, flags, accidentals, dots, clefs and other main glyphs
    Attached = 3,    ///< small glyphs and strokes on a main glyph or a barline: repeat dots, wings
    Text = 4,        ///< texts, lyrics, enclosures and extender lines
};

}  // namespace stavel_layout::scene
