// Barlines, repeat signs and variant endings of a part's measures, and the schedule that gives an ending the
// score only starts its stop.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "orvik/model/score.h"
#include "orvik/musicxml/write/measures.h"
#include "orvik/musicxml/write/musicxml_writer.h"

namespace orvik_core::musicxml::score {

using barline::EndingDisplay;

/// An ending close of a measure: where it stands and whether it stops or discontinues the ending.
struct EndingCloseDisplay {
    EndingDisplay display;
    std::uint8_t location = 1;  ///< 0 start of the measure, 1 end
    EndingType type = EndingType::Stop;
    bool operator==(const EndingCloseDisplay&) const = default;
};

/// The barlines of the measures, sorted by span and kind, each once. At the start: only forward repeats written
/// where the measure starts; at the end: the styled barlines written anywhere else.
[[nodiscard]] std::vector<model::MeasureBarline> unique_barlines(std::span<const model::Measure* const> measures,
                                                                 bool at_start);
[[nodiscard]] std::vector<EndingDisplay> unique_endings(std::span<const model::Measure* const> measures);
[[nodiscard]] std::vector<EndingCloseDisplay> unique_ending_closes(std::span<const model::Measure* const> measures);

/// "1,3-4" for numbers and ranges; a text part makes the display "33" with that text.
[[nodiscard]] EndingDisplay ending_display_from_parts(std::span<const model::RepeatEndingPartModel> parts);

/// Whether a thick-thin barline stands where one of the measures starts ("| [| G A"): the measure opens with it.
[[nodiscard]] bool opens_with_thick_thin(std::span<const model::Measure* const> measures);

/// Whether a forward repeat stands anywhere but at the start of one of the measures: it opens the next measure.
[[nodiscard]] bool forward_repeat_inside(std::span<const model::Measure* const> measures);

/// For each measure of the part (in the order of its measure ids), the endings whose stops stand at its end.
using EndingSchedule = std::vector<std::optional<std::vector<EndingDisplay>>>;
[[nodiscard]] EndingSchedule ending_stop_schedule(const PartIndex& index);

/// The measures (by position) where a repeat begins that no start repeat marks: an end repeat with none open goes
/// back, as ABC players read it, to the nearest earlier double, final or end-repeat barline or part label, not
/// further. The writer marks each with an implied forward repeat.
[[nodiscard]] std::set<std::size_t> implied_repeat_starts(const model::Part& part, const PartIndex& index);

}  // namespace orvik_core::musicxml::score
