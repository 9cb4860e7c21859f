// Reads one attributes element of a measure: clefs, keys, times, transpositions, staff details and measure styles
// become events at the cursor (one per staff they apply to); staves, divisions and the part symbol go to the part
// state.
#pragma once

#include <string_view>
#include <vector>

#include "base/xml.h"
#include "stavel/model/event.h"
#include "stavel/musicxml/parser/part_state.h"
#include "stavel/musicxml/parser/reader_notes.h"

namespace stavel_musicxml::parser {

void parse_attributes(base::XmlNode element, std::string_view part, std::string_view measure,
                      std::vector<stavel_model::score::Event>& events, const stavel_model::ratio::Ratio& cursor,
                      PartState& state, ReaderNotes& notes);

}  // namespace stavel_musicxml::parser
