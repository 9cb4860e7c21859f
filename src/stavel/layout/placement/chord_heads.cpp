/*
 * Converts the displayed pitches of a chord to staff positions, lets chords::second_offsets decide
 * which heads cross the stem, and returns the offsets in the notes' order.
 */
#include "stavel/layout/placement/chord_heads.h"

#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/chords/chord_solver.h"

namespace stavel_layout::placed {

std::vector<double> chord_head_offsets(std::span<const stavel_model::score::Note* const> notes,
                                       const stavel_model::music::Clef& clef, bool stem_down, double head_width) {
    std::vector<std::size_t> placed;
    std::vector<std::int32_t> positions;
    placed.reserve(notes.size());
    positions.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (const auto pitch = notes[i]->display_pitch()) {
            placed.push_back(i);
            positions.push_back(attributes::staff_position(pitch->step, pitch->octave, clef));
        }
    }
    const std::vector<double> crossed = chords::second_offsets(positions, stem_down, head_width);
    std::vector<double> offsets(notes.size(), 0.0);
    // Undoes the filtering above: if only notes 0 and 2 have pitches, placed is {0, 2}, so
    // crossed[1] goes to offsets[2] and offsets[1] stays 0.
    for (std::size_t k = 0; k < placed.size(); ++k) {
        offsets[placed[k]] = crossed[k];
    }
    return offsets;
}

}  // namespace stavel_layout::placed
