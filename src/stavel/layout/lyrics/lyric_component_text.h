// The text with which a lyric component is set, the same for measuring its room and for drawing it. An elision is
// drawn as the music font's undertie where the font has one (lyric_elision.h); this is its text where it has none.
#pragma once

#include "stavel/model/lyric.h"

namespace stavel_layout::lyrics {

/// The component's text; an elision written without a sign of its own is set as an undertie (U+203F), so that the
/// syllables it joins on one note read apart and the room between them is measured before it is drawn.
[[nodiscard]] inline stavel_model::notation::StyledText lyric_component_text(
    const stavel_model::score::LyricComponent& component) {
    stavel_model::notation::StyledText text = component.text;
    if (component.kind == stavel_model::score::LyricComponentKind::Elision && text.text.empty()) {
        text.text = "\u203F";
    }
    return text;
}

}  // namespace stavel_layout::lyrics
