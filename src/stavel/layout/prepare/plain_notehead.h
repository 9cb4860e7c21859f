// The notehead glyph a note value takes when the head's own shape does not matter: the glyph its spacing, its
// accidentals and the note of a metronome mark are measured with.
#pragma once

#include <string_view>

#include "stavel/model/common_values.h"

namespace stavel_layout::prepare {

/// A notehead family whose breve, whole and half each have a shape of their own, and every shorter value the black
/// one.
struct NoteheadsByValue {
    std::string_view breve;
    std::string_view whole;
    std::string_view half;
    std::string_view black;
};

/// The glyph of `family` for a note of value `base`.
[[nodiscard]] constexpr std::string_view notehead_by_value(stavel_model::music::NoteBase base,
                                                           const NoteheadsByValue& family) {
    using stavel_model::music::NoteBase;
    switch (base) {
        case NoteBase::Breve:
            return family.breve;
        case NoteBase::Whole:
            return family.whole;
        case NoteBase::Half:
            return family.half;
        default:
            return family.black;
    }
}

/// "noteheadDoubleWhole", "noteheadWhole" and "noteheadHalf" for a breve, a whole and a half; "noteheadBlack"
/// for every shorter value.
[[nodiscard]] constexpr std::string_view plain_notehead(stavel_model::music::NoteBase base) {
    return notehead_by_value(base, {"noteheadDoubleWhole", "noteheadWhole", "noteheadHalf", "noteheadBlack"});
}

}  // namespace stavel_layout::prepare
