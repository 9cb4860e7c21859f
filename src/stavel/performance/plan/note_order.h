// The orders the plan's notes share: the note order key (start, end, part, instrument, pitch, occurrence, source),
// the full note order that adds the lineage, and the route that names the normalized note a note comes from.
#pragma once

#include <compare>
#include <cstdint>
#include <tuple>

#include "stavel/performance/instrument_id.h"
#include "stavel/performance/plan/performed_note.h"
#include "stavel/performance/sounding_pitch.h"

namespace stavel_performance::plan {

using NoteOrderKey = std::tuple<Ratio, Ratio, std::uint32_t, InstrumentId, SoundingPitch, std::uint32_t, SourceId>;

[[nodiscard]] inline NoteOrderKey note_order_key(const PerformedNote& note) {
    return {note.start, note.end, note.part, note.instrument, note.sounding_pitch, note.occurrence, note.source};
}

/// The note order key, then the lineage: the order in which a plan keeps its notes.
[[nodiscard]] inline bool precedes_in_full_note_order(const PerformedNote& a, const PerformedNote& b) {
    const auto key_a = note_order_key(a);
    const auto key_b = note_order_key(b);
    if (key_a != key_b) {
        return key_a < key_b;
    }
    return a.lineage < b.lineage;
}

/// The normalized note a performed note is made from.
struct NormalizedChainRoute {
    std::uint32_t note = 0;  ///< its index in the normalized notes
    InstrumentId instrument;
    SoundingPitch pitch;
    std::uint8_t route = 0;  ///< 1 for the octave doubling a transposition adds

    friend constexpr auto operator<=>(const NormalizedChainRoute&, const NormalizedChainRoute&) = default;
};

}  // namespace stavel_performance::plan
