// What an attachment point of a scene object is, and where its position came from.
#pragma once

#include <cstdint>

namespace stavel_layout::scene {

enum class AnchorRole : std::uint8_t {
    StemBase = 0,   ///< the base of a stem; the centre of a tremolo mark or grace slash
    StemEnd = 1,    ///< the tip of a stem, where a beam or flag attaches
    Start = 2,      ///< first extreme point: a line's start, a spanner segment's start, an arpeggio's top, a
                    ///< notehead's right edge on its centre line
    End = 3,        ///< second extreme point: a line's end, a spanner segment's end, an arpeggio's bottom, a
                    ///< notehead's left edge on its centre line
    Placement = 4,  ///< the point by which a mark is placed: a fermata's point, a tuplet's middle, a dynamic's
                    ///< optical centre
    Reference = 5,  ///< the object's origin: a text's baseline start, a barline's top, a strip's corner
};

enum class AnchorSource : std::uint8_t {
    FontAnchor = 0,    ///< a SMuFL anchor of the font
    GlyphOutline = 1,  ///< measured on the glyph outline
    Automatic = 2,     ///< from the object's own geometry
    Authored = 3,      ///< from positions given in the score
    FontFallback = 4,  ///< the font lacks the anchor asked for; a stand-in point
};

}  // namespace stavel_layout::scene
