// The notation marks of a note: articulations, fermatas, arpeggios, ornaments with their accidental marks and
// trill sounds, tremolos, glissandos, slides, chord lines, bends and the technical indications.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/xml.h"
#include "stavel/model/note.h"
#include "stavel/musicxml/parser/part_state.h"
#include "stavel/musicxml/parser/reader_notes.h"

namespace stavel_musicxml::parser {

/// The type attribute of a spanner end: "start", "stop" or "continue"; anything else records "label type \"value\""
/// (an absent attribute reads as the empty text) and gives none.
[[nodiscard]] std::optional<stavel_model::notation::SpannerPhase> notation_phase(base::XmlNode element,
                                                                                 std::string_view location,
                                                                                 std::string_view label,
                                                                                 ReaderNotes& notes);

/// Articulations, fermatas, the notations' print-object, arpeggios, the summary flags, ornaments and tremolos:
/// everything read before the note's stem and connections.
void read_marks_before_connections(const std::vector<base::XmlNode>& notations, std::string_view location,
                                   stavel_model::notation::SymbolSize size, stavel_model::score::Note& note,
                                   ReaderNotes& notes);

/// Glissandos, slides, chord lines, bends and technical marks: read after the connections.
void read_techniques(const std::vector<base::XmlNode>& notations, std::string_view location, std::string_view part,
                     std::string_view measure, PartState& state, stavel_model::score::Note& note, ReaderNotes& notes);

}  // namespace stavel_musicxml::parser
