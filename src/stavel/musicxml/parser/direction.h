// Reads one direction of a measure into a direction event (two when its playback takes effect at another time
// than its marks), the single-kind copies of its dynamics, words, rehearsal marks and wedges, and its tempo.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/xml.h"
#include "stavel/model/event.h"
#include "stavel/musicxml/parser/part_state.h"
#include "stavel/musicxml/parser/reader_notes.h"
#include "stavel/musicxml/parser/text_style.h"

namespace stavel_musicxml::parser {

/// Where a direction's marks and its playback fall in the measure.
struct DirectionTiming {
    stavel_model::ratio::Ratio position;  ///< the cursor plus the direction's offset, never below 0
    stavel_model::ratio::Ratio cursor;
    std::optional<stavel_model::playback::PlaybackOffset> offset;  ///< the offset child as read
};

void parse_direction(base::XmlNode element, std::string_view part, std::string_view measure,
                     std::vector<stavel_model::score::Event>& events, const DirectionTiming& timing, PartState& state,
                     const TextDefaults& defaults, ReaderNotes& notes);

/// Where a note stands in its measure: the onset of its event and its lane.
struct NoteLane {
    stavel_model::ratio::Ratio onset;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;
};

/// Reads a `<dynamics>` written among a note's notations as a `<direction>` holding it would be read at the note:
/// a direction event with that one component, then its single-kind copy. Appends nothing when it holds no dynamic.
void parse_note_dynamics(base::XmlNode dynamics, std::string_view part, std::string_view measure, const NoteLane& lane,
                         std::vector<stavel_model::score::Event>& events, PartState& state,
                         const TextDefaults& defaults, ReaderNotes& notes);

/// The 26 standard dynamics element names.
[[nodiscard]] bool is_standard_dynamic(std::string_view name);

}  // namespace stavel_musicxml::parser
