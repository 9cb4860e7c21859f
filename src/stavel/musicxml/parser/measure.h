// Reads one measure of a part: walks its children with a time cursor, hands each musical child to its reader,
// and reads backup, forward, print, barline and the placement of figured bass itself.
#pragma once

#include <string_view>

#include "base/xml.h"
#include "stavel/model/measure.h"
#include "stavel/musicxml/parser/part_state.h"
#include "stavel/musicxml/parser/reader_notes.h"
#include "stavel/musicxml/parser/text_style.h"

namespace stavel_musicxml::parser {

[[nodiscard]] stavel_model::score::Measure parse_measure(base::XmlNode element, std::string_view part, PartState& state,
                                                         const TextDefaults& defaults, ReaderNotes& notes);

}  // namespace stavel_musicxml::parser
