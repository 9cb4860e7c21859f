// The engraving plan of one lane: beams, stem directions, rest positions and tuplet brackets, worked out before
// the lane's first note is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "orvik/musicxml/write/engraving.h"
#include "orvik/musicxml/write/musicxml_writer.h"

namespace orvik_core::musicxml::note {

/// The meter's beats and beat type as numbers; none for a hidden or unreadable meter.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> meter_grid(
    const std::optional<model::MeterModel>& meter);

/// Steps from each notehead of a note, chord or overlay note to the middle line; none for anything else.
[[nodiscard]] std::vector<std::int32_t> event_distances(const SequenceEvent& event,
                                                        std::optional<std::string_view> clef);

}  // namespace orvik_core::musicxml::note

namespace orvik_core::musicxml::engrave {

class EngravePlan {
  public:
    /// The engraving of the lane's event at `index`; the plain value for events the plan says nothing about.
    [[nodiscard]] const NoteEngraving& engraving(std::size_t index) const {
        return index < per_event_.size() ? per_event_[index] : plain_;
    }

    std::vector<NoteEngraving> per_event_;
    TupletBrackets brackets;

  private:
    NoteEngraving plain_;
};

/// The plan for a lane under the writer's options and current meter; empty when every option is off.
[[nodiscard]] EngravePlan build_engrave_plan(const MusicXmlWriter& writer, const MeasureSequence& sequence);

}  // namespace orvik_core::musicxml::engrave
