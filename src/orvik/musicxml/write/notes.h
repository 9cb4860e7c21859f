// How an exact duration is spelled as a MusicXML note type, and how a lane numbers its tuplets.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "orvik/musicxml/write/musicxml_writer.h"

namespace orvik_core::musicxml::note {

struct NoteSpelling {
    std::string_view type_name;  ///< "maxima" to "128th"
    /// A tuplet ratio the spelling had to assume (actual, normal), when no tuplet gave one.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> implied_time_modification;
    bool approximate = false;  ///< nothing fits: a plain quarter is written
    std::uint8_t dots = 0;     ///< 0 to 3
    bool operator==(const NoteSpelling&) const = default;
};

/// The note type, dots and, where needed, implied tuplet ratio of a duration (a fraction of a whole note) under
/// an optional time modification (actual, normal). A zero duration (a grace note) is an eighth.
[[nodiscard]] NoteSpelling note_spelling(std::uint32_t numerator, std::uint32_t denominator,
                                         std::optional<std::pair<std::uint32_t, std::uint32_t>> time_modification);

/// The note values, longest first, whose tied notes spell a length that no single note value with up to three
/// dots spells (a 5/8 note is a half tied to an eighth): each is the longest value, with at most one dot, that
/// what is left of the length holds. Empty when no ties are needed: one value spells the length, or the length is
/// no sum of values down to the 128th (a tuplet's, which `note_spelling` spells with a ratio), or it is longer
/// than two maximas.
[[nodiscard]] std::vector<model::Fraction> tied_values(model::Fraction length);

/// The MusicXML number (1 to 16) of every tuplet started or stopped in the lane.
[[nodiscard]] TupletNumbers sequence_tuplet_numbers(const MeasureSequence& sequence);

/// The first number the list gives a tuplet id.
[[nodiscard]] std::optional<std::uint32_t> tuplet_number(const TupletNumbers& numbers, std::uint32_t id);

}  // namespace orvik_core::musicxml::note
