// The stems of a solved chord, one per staff-and-voice group (two for a double stem), and the flags that hang on
// them. Pure functions of their inputs; the chord solver calls them again whenever noteheads move.
#pragma once

#include <span>
#include <vector>

#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/resolved_chord.h"
#include "stavel/model/note.h"

namespace stavel_layout::chords {

/// The stems a note asks for: what its stem mark says (a double stem is up, then down), else one stem in
/// `direction`, none for a whole note or breve that is not a grace note.
[[nodiscard]] std::vector<StemDirection> stem_values(const stavel_model::score::Note& note, StemDirection direction);

/// Each group's stems, drawn from its outermost head on the stem's side to a stem length beyond the farthest head,
/// unless the stem mark of the group's first note places the end. Lengths are scaled with the head that carries
/// the stem.
[[nodiscard]] std::vector<ResolvedStem> solve_stems(std::span<const SimultaneousNoteInput> inputs,
                                                    std::span<const ResolvedNotehead> heads, double stem_length,
                                                    double stem_thickness);

/// The flag of each stem whose note is unbeamed and has a flag glyph for that direction, its anchor on the stem's
/// free end.
[[nodiscard]] std::vector<ResolvedFlag> solve_flags(std::span<const SimultaneousNoteInput> inputs,
                                                    std::span<const ResolvedStem> stems);

/// The stem a note's marks hang on: its own, else the stem of its staff and voice, which every note of a chord shares
/// with the note that drives it. Absent for a note without a stem.
[[nodiscard]] const ResolvedStem* stem_of_note(std::span<const ResolvedStem> stems, const SimultaneousNoteInput& note);

/// Where single-note tremolo strokes stand on a stem: its middle, or, for a stem that carries several noteheads, the
/// middle of its part beyond them, since the middle of the whole stem lies among the heads of a wide chord. On a
/// stem with a flag they stand in the middle of its part between the heads and the flag, which `solve_stems` makes
/// long enough to hold them.
[[nodiscard]] Point tremolo_stroke_centre(const ResolvedStem& stem, std::span<const ResolvedNotehead> heads,
                                          std::span<const ResolvedFlag> flags);

}  // namespace stavel_layout::chords
