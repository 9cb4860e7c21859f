// The written duration of a note: its note value, dots and tuplet ratio.
#pragma once

#include <cstdint>
#include <optional>

#include "stavel/model/common_values.h"
#include "stavel/model/ratio.h"

namespace stavel_model::music {

/// A tuplet's ratio: `actual_notes` in the time of `normal_notes`.
struct NoteTimeModification {
    std::uint8_t actual_notes = 1;
    std::uint8_t normal_notes = 1;

    friend constexpr bool operator==(const NoteTimeModification&, const NoteTimeModification&) = default;
};

/// At most this many dots count towards a duration; more are kept as written but add nothing measurable.
inline constexpr int kMaximumCountedDots = 30;

struct Duration {
    NoteBase base = NoteBase::Quarter;
    std::uint8_t dots = 0;                                  ///< as written or inferred
    std::optional<NoteTimeModification> time_modification;  ///< present inside a tuplet

    /// The written value in whole notes: the base with up to 30 dots (one dot 3/2 of the base, two 7/4, ...),
    /// times normal/actual inside a tuplet; 0/1 when either tuplet count is 0.
    [[nodiscard]] ratio::Ratio ratio() const;

    friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

/// The undotted value of a note base in whole notes: a breve is 2/1, a 1024th 1/1024.
[[nodiscard]] ratio::Ratio undotted_value(NoteBase base);

}  // namespace stavel_model::music
