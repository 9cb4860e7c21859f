// Reads a metronome element: beat units at a number per minute, two equated beat units, or metronome notes around
// a relation, with the text shown and the per-minute value.
#pragma once

#include <optional>
#include <string_view>

#include "base/xml.h"
#include "stavel/model/metronome.h"
#include "stavel/musicxml/parser/reader_notes.h"

namespace stavel_musicxml::parser {

/// The mark, or none (with a note) when the metronome says nothing that can be made out.
[[nodiscard]] std::optional<stavel_model::score::MetronomeMark> parse_metronome_content(
    base::XmlNode metronome, std::optional<stavel_model::notation::Placement> direction_placement,
    const stavel_model::notation::TextStyle& word_font, std::string_view location, ReaderNotes& notes);

/// A note-type text as a note value; none gives a quarter, an unknown name a quarter with a note.
[[nodiscard]] stavel_model::music::NoteBase parse_metronome_note_value(std::optional<std::string_view> text,
                                                                       std::string_view location, ReaderNotes& notes);

}  // namespace stavel_musicxml::parser
