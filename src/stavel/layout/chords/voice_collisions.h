// Keeping the noteheads of one chord and of its voices clear of each other. Before the heads are placed, two
// voices that share an arpeggio are aligned with their stems apart; afterwards three stages move heads sideways,
// never up or down: heads of one chord, then heads of different voices, then one voice's stems and flags against
// another voice's ink. Each stage makes at most eight moves, so it always ends.
#pragma once

#include <span>
#include <vector>

#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/resolved_chord.h"

namespace stavel_layout::chords {

/// Moves a stage may make before it stops where it is.
inline constexpr int kMovesPerCollisionStage = 8;

/// When exactly two voices of one staff, plain unbeamed single-stemmed notes a third or more apart, share an
/// arpeggio, the upper voice's stems go up and the lower's down (stem marks included). Returns whether it did:
/// an aligned chord places its voices without shifting them aside. `inputs` are in solving order.
[[nodiscard]] bool align_arpeggiated_voices(std::vector<SimultaneousNoteInput>& inputs);

/// Heads of one chord that still touch (wide or parenthesised heads a second or more apart, or two pitches on one
/// line, as C and C sharp): the later head moves away from its stem; of two pitches on one line, the head the stem
/// does not leave moves across it, as in a second.
void resolve_chord_overlaps(std::vector<ResolvedNotehead>& heads);

/// Heads of different voices that touch: the odd-numbered voice moves aside, the whole voice at once. Heads that
/// are one shared unison never push each other.
void resolve_voice_overlaps(std::vector<ResolvedNotehead>& heads);

/// One voice's stems and flags against another voice's ink on the same staff, with the stem thickness as
/// clearance; stems and flags are solved afresh before every look.
void resolve_voice_furniture_overlaps(std::span<const SimultaneousNoteInput> inputs,
                                      std::vector<ResolvedNotehead>& heads, bool aligned, double stem_length,
                                      double stem_thickness);

/// The heads, stems and flags of one staff and voice as one shape.
[[nodiscard]] shape::EngravingShape voice_ink(std::uint8_t staff, std::uint8_t voice,
                                              std::span<const ResolvedNotehead> heads,
                                              std::span<const ResolvedStem> stems, std::span<const ResolvedFlag> flags);

/// The stems and flags of one staff and voice.
[[nodiscard]] std::vector<shape::EngravingShape> voice_furniture_shapes(std::uint8_t staff, std::uint8_t voice,
                                                                        std::span<const ResolvedStem> stems,
                                                                        std::span<const ResolvedFlag> flags);

}  // namespace stavel_layout::chords
