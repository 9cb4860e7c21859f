// Beam groups from the beat structure of the meter, or from the notes the text writes together: which notes of a
// lane share a beam, and the begin, continue, end and hook of every note at every beam level. Time is counted in
// ticks of 1920 per whole note.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvik/musicxml/write/engraving.h"

namespace orvik_core::musicxml::engrave::beam {

/// One note or rest of the lane that may take part in a beam.
struct BeamInput {
    std::optional<std::uint32_t> tuplet;  ///< the largest tuplet id of the event
    std::int64_t start = 0;               ///< ticks from the start of the measure
    std::int64_t duration = 0;
    bool is_rest = false;
    std::uint8_t beam_count = 0;  ///< flags of its note type: 1 for an eighth
    bool joined = false;          ///< written right after the input before it, with no space between
};

/// Where beams come from: the beats of the meter, or the text, which joins the notes written together.
enum class Grouping : std::uint8_t { ByMeter, AsWritten };

/// The meter's beats and beat type.
struct MeterGrid {
    std::uint32_t beats = 0;
    std::uint32_t beat_type = 0;
    bool operator==(const MeterGrid&) const = default;
};

/// Where a position lies: in which measure, in which beat group, and how far into it.
struct Location {
    std::int64_t measure = 0;
    std::int64_t group_start = 0;
    std::int64_t group_length = 480;
    std::int64_t subdivision = 2;  ///< 2 or 3
    std::int64_t offset = 0;
    bool operator==(const Location&) const = default;
};

struct Facts {
    Location location;
    std::uint8_t beams = 0;  ///< at most 8
    bool beamable = false;   ///< a note with a flag
};

struct Plan {
    std::vector<std::vector<BeamSegment>> segments;  ///< per input, level 1 first
    std::vector<std::vector<std::size_t>> groups;    ///< input indices, at least two each
};

/// The beam count of a note type: 1 for "eighth" up to 8 for "1024th", 0 for longer notes.
[[nodiscard]] std::uint8_t beam_count(std::string_view type_name);

[[nodiscard]] Location locate(std::optional<MeterGrid> grid, std::int64_t position);

/// Groups the inputs and gives each its segments; without a usable grid, beats of a quarter note. Grouped as
/// written, flagged notes share a beam where each is joined to the one before it, a tuplet's edge or not; the meter
/// still divides the inner beams outside tuplets.
[[nodiscard]] Plan plan(const std::vector<BeamInput>& inputs, std::uint32_t beats, std::uint32_t beat_type,
                        Grouping grouping = Grouping::ByMeter);

/// Beams one run of notes that belong together whatever the meter, as the notes of a grace group do: its flagged
/// notes in a row share a beam, and a lone note's hook is read from its place among the run's own lengths.
[[nodiscard]] Plan plan_run(std::vector<BeamInput> inputs);

/// A group of two plain eighths that fill one quarter beat: its (measure, beat index).
[[nodiscard]] std::optional<std::pair<std::int64_t, std::int64_t>> complete_eighth_beat(
    const std::vector<std::size_t>& group, const std::vector<BeamInput>& inputs, const std::vector<Facts>& facts,
    std::int64_t divisor);

}  // namespace orvik_core::musicxml::engrave::beam
