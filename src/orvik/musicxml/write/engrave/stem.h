// Stem directions from where notes sit on the staff: their distance in staff steps from the middle line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvik_core::musicxml::engrave::stem {

/// The diatonic step number of the middle line of a clef: 41 (B4) for the treble clef.
[[nodiscard]] std::int32_t middle_line(std::optional<std::string_view> clef);

/// The diatonic step number of a pitch: 7 a octave, C as 0 to B as 6 (middle C is 35).
[[nodiscard]] std::int32_t diatonic_number(char32_t step, std::int8_t octave);

/// Steps from the note to the middle line: positive below it, negative above.
[[nodiscard]] std::int32_t middle_distance(std::optional<std::string_view> clef, char32_t step, std::int8_t octave);

/// Whether a note type has a stem: everything from the half note down.
[[nodiscard]] bool note_type_has_stem(std::string_view type_name);

}  // namespace orvik_core::musicxml::engrave::stem
