// What placement hands note placement for one note or chord: which notes it prints, grouped by staff and voice,
// the stem direction already decided for them, and whether a rest fills its whole measure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "stavel/layout/chords/stem_direction.h"
#include "stavel/layout/placement/beam_directions.h"
#include "stavel/layout/placement/stem_group.h"
#include "stavel/model/measure.h"

namespace stavel_layout::placed {

/// A note that is drawn and takes room; a hidden note, or a visible one that asks for no spacing, makes nothing.
[[nodiscard]] bool is_printed(const stavel_model::score::Note& note);

/// One staff and voice of a chord: its printed notes with their index in the chord.
using ChordNoteGroups = std::map<std::pair<std::uint8_t, std::uint8_t>,
                                 std::vector<std::pair<std::size_t, const stavel_model::score::Note*>>>;

/// The chord's printed notes by each note's own (staff number, voice), in chord order within a group.
[[nodiscard]] ChordNoteGroups printed_chord_groups(const stavel_model::score::event::Chord& chord);

/// Where the stem direction of a note or chord group was decided.
struct StemRequestKey {
    std::size_t part = 0;
    std::size_t measure = 0;
    std::uint8_t staff = 0;         ///< within the part, from 0
    std::uint8_t staff_number = 1;  ///< as the event stores it
    std::uint8_t voice = 1;
    stavel_model::ratio::Ratio onset;  ///< never negative
    bool grace = false;
};

/// The direction score preparation chose, else that of the note's beamed group, else none: note placement then
/// decides by itself.
[[nodiscard]] std::optional<chords::StemDirection> stem_request(
    const std::map<StemGroupKey, chords::StemDirection>& prepared, const BeamStemDirections& beams,
    const StemRequestKey& key);

/// A rest without a display position that starts the measure and is written as the measure's rest, or lasts the
/// measure's duration and has its staff to itself: drawn as a whole-measure rest whatever its written type.
[[nodiscard]] bool is_whole_measure_rest(const stavel_model::score::Measure& measure,
                                         const stavel_model::score::Event& event, const stavel_model::score::Note& note,
                                         const stavel_model::ratio::Ratio& measure_duration);

}  // namespace stavel_layout::placed
