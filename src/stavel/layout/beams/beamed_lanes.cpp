/*
 * Collects, voice by voice, the onsets that take part in beaming, visiting the onset groups in
 * their own order so that each lane keeps it.
 */
#include "stavel/layout/beams/beamed_lanes.h"

#include <algorithm>
#include <set>

namespace stavel_layout::beams {

namespace {

using chords::SimultaneousNoteInput;
using stavel_model::notation::Beam;

}  // namespace

bool has_primary_mark(const SimultaneousNoteInput& input) {
    return std::ranges::any_of(input.note.beams, [](const Beam& beam) { return beam.number == 1; });
}

Lanes beamed_lanes(const prepare::OnsetGroups& groups) {
    Lanes lanes;
    for (const auto& [key, inputs] : groups) {
        std::set<std::uint8_t> voices;
        for (const SimultaneousNoteInput& input : inputs) {
            voices.insert(input.voice);
        }
        for (const std::uint8_t voice : voices) {
            // The first note that qualifies stands for the whole onset, so a chord of three beamed
            // notes gives one entry, with a copy of that note's marks.
            const auto first = std::ranges::find_if(inputs, [voice](const SimultaneousNoteInput& input) {
                return input.voice == voice && has_primary_mark(input);
            });
            if (first != inputs.end()) {
                lanes[voice].push_back({key, first->note.beams});
            }
        }
    }
    return lanes;
}

}  // namespace stavel_layout::beams
