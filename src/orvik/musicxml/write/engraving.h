// What the writer adds to a note beyond the score: stem direction, beams and, for rests of voices that share a
// staff, a display position. Planned per lane (engrave/plan.h), written by the note writer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvik_core::musicxml {

enum class Stem : std::uint8_t { None, Up, Down };

enum class BeamValue : std::uint8_t { Begin = 0, Continue = 1, End = 2, ForwardHook = 3, BackwardHook = 4 };

/// One `<beam number="level">value</beam>`.
struct BeamSegment {
    BeamValue value = BeamValue::Begin;
    std::uint8_t level = 1;  ///< 1 to 8
    bool operator==(const BeamSegment&) const = default;
};

/// Where a rest is shown: `<display-step>` and `<display-octave>`.
struct RestPosition {
    char step = 'B';
    std::int8_t octave = 4;
    bool operator==(const RestPosition&) const = default;
};

struct NoteEngraving {
    std::optional<RestPosition> rest_position;
    Stem stem = Stem::None;
    std::vector<BeamSegment> beams;
    bool operator==(const NoteEngraving&) const = default;
};

}  // namespace orvik_core::musicxml
