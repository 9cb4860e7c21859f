// One stem direction for every beamed group of a measure: the note farthest from the middle line decides.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/chords/stem_direction.h"
#include "stavel/model/measure.h"
#include "stavel/model/ratio.h"

namespace stavel_layout::placed {

/// A beamed note or chord event: its staff and voice as the score stores them, and its onset (never negative).
struct BeamDirectionKey {
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    stavel_model::ratio::Ratio onset;
    friend auto operator<=>(const BeamDirectionKey&, const BeamDirectionKey&) = default;
};

using BeamStemDirections = std::map<BeamDirectionKey, chords::StemDirection>;

/// One beamed event of a group, with the staff positions of its displayed notes.
struct BeamGroupEntry {
    BeamDirectionKey key;
    std::vector<std::int32_t> positions;
    std::int32_t middle = 4;  ///< the middle position of the entry's staff (`attributes::middle_position`)
};

/// Decides the group's direction (down when the highest note lies at least as far above the middle of its staff as
/// the lowest lies below it, and when it has no positions) and writes it for every entry, replacing earlier values.
void assign_beam_direction(std::span<const BeamGroupEntry> group, BeamStemDirections& directions);

/// The direction of every note and chord event that carries a beam mark, by the beamed groups its first note's
/// first beam mark opens, continues and ends. A beam left open at the end of the measure is decided there.
[[nodiscard]] BeamStemDirections beam_stem_directions(const stavel_model::score::Measure& measure, std::size_t part,
                                                      std::size_t measure_index, const attributes::AttrMaps& maps);

}  // namespace stavel_layout::placed
