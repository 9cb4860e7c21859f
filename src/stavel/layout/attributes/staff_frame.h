// Where the lines of a staff of any line count stand in the five-line frame that every position on a staff is
// measured in, and where the signs that centre on a staff stand on it.
//
// The frame is a five-line staff: y grows downward from its top line, and a staff position counts steps up from its
// bottom line (0 bottom line, 8 top line). A staff of other than five lines draws its top line on the frame's top
// line and the others a space apart below it, so its bottom line, the one the score's clef lines count from, is not
// the frame's: on four lines it stands at position 2, on six at -2. A one-line staff draws its line on the frame's
// middle line and keeps the frame's room.
#pragma once

#include <cstdint>

#include "stavel/model/attributes.h"

namespace stavel_layout::attributes {

/// Where line `line` (0 the top one) of a staff of `lines` lines is drawn, in spaces below the frame's top line.
[[nodiscard]] double staff_line_y(std::uint8_t lines, std::uint8_t line);

/// The height of a staff of `lines` lines, in spaces: from its top line to its bottom one, or the whole five-line
/// frame for a one-line staff, so that its barlines cross the line and the staves around it keep clear of its notes.
[[nodiscard]] double staff_extent(std::uint8_t lines);

/// How many lines higher than on a five-line staff a clef line stands on a staff of `lines` lines: the staff
/// position of its bottom line, in lines. 1 on four lines, -1 on six, 2 on one line.
[[nodiscard]] std::int32_t clef_line_raise(std::uint8_t lines);

/// The staff position halfway between the staff's top and bottom lines, which decides which way stems point: on a
/// staff of an even line count it is a space, not a line.
[[nodiscard]] std::int32_t middle_position(std::uint8_t lines);

/// The middle of the staff in spaces below the frame's top line: where rests, time signatures and the signs of
/// unpitched clefs and repeats centre.
[[nodiscard]] double middle_y(std::uint8_t lines);

/// The ledger lines a head at `position` stands on or beyond: positive above the staff, negative below. A one-line
/// staff keeps the five-line frame's room, so only heads beyond the frame take them.
[[nodiscard]] std::int32_t ledger_line_count(std::int32_t position, std::uint8_t lines);

/// Where ledger line `k` (from 1, counted out from the staff) lies, in spaces below the frame's top line: above the
/// staff when `above`, else below its bottom line.
[[nodiscard]] double ledger_line_y(std::uint8_t lines, std::int32_t k, bool above);

/// Where the clef's sign is drawn, in spaces below the frame's top line: a pitched clef on the line it names,
/// counted from the staff's bottom line; a percussion clef that names no line and a tablature clef centred on the
/// staff.
[[nodiscard]] double clef_y(const stavel_model::music::Clef& clef, std::uint8_t lines);

}  // namespace stavel_layout::attributes
