// Which accidentals of a traditional key signature are drawn: all of a key's own, and of the key a change cancels
// only those the new key no longer holds.
#pragma once

#include <cstdint>

#include "stavel/model/attributes.h"

namespace stavel_layout::attributes {

/// Accidentals of a traditional key in the order the signature writes them: the places `first` to
/// `first + count - 1` (from 1) of the sharps (F C G D A E B) or of the flats (B E A D G C F).
struct KeyAccidentalRun {
    bool sharps = true;
    int first = 1;
    int count = 0;
};

/// The accidentals of a key of `fifths`: all of them, at most seven.
[[nodiscard]] KeyAccidentalRun key_accidentals(std::int8_t fifths);

/// The naturals a change to a key of `fifths` draws for the key of `cancelled` fifths: every accidental of the old
/// key when the new one has none or alters the other way, and otherwise only those past the new key's own, since
/// a natural followed by the same sharp or flat again would contradict itself (from B flat major to F major only
/// the E flat is cancelled).
[[nodiscard]] KeyAccidentalRun cancelled_accidentals(std::int8_t cancelled, std::int8_t fifths);

/// The naturals of the key's own cancellation; none without one.
[[nodiscard]] KeyAccidentalRun cancelled_accidentals(const stavel_model::music::TraditionalKey& key);

}  // namespace stavel_layout::attributes
