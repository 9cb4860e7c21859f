// The notehead glyph a note value takes when the head's own shape does not matter: the glyph its spacing, its
// accidentals and the note of a metronome mark are measured with.
#pragma once

#include <string_view>

#include "stavel/model/common_values.h"

namespace stavel_layout::prepare {

/// "noteheadDoubleWhole", "noteheadWhole" and "noteheadHalf" for a breve, a whole and a half; "noteheadBlack"
/// for every shorter value.
[[nodiscard]] constexpr std::string_view plain_notehead(stavel_model::music::NoteBase base) {
    using stavel_model::music::NoteBase;
    switch (base) {
        case NoteBase::Breve:
            return "noteheadDoubleWhole";
        case NoteBase::Whole:
            return "noteheadWhole";
        case NoteBase::Half:
            return "noteheadHalf";
        default:
            return "noteheadBlack";
    }
}

}  // namespace stavel_layout::prepare
