// The connecting marks and the text of a note: tied arcs, slurs and tuplets of its notations, and its lyrics.
// Starts are not paired with stops here: that is the score's validation, and the part's repair passes mend what
// they can afterwards.
#pragma once

#include <string_view>
#include <vector>

#include "base/xml.h"
#include "stavel/model/note.h"
#include "stavel/musicxml/parser/part_state.h"
#include "stavel/musicxml/parser/reader_notes.h"
#include "stavel/musicxml/parser/text_style.h"

namespace stavel_musicxml::parser {

/// Where a note stands, for the notes of its readers and for offsets in divisions.
struct NoteContext {
    std::string_view part;
    std::string_view measure;
    std::string_view location;  ///< "part {} measure {} note"
};

[[nodiscard]] std::vector<stavel_model::notation::TiedMark> read_tied_arcs(const std::vector<base::XmlNode>& notations,
                                                                           NoteContext where, PartState& state,
                                                                           ReaderNotes& notes);

[[nodiscard]] std::vector<stavel_model::notation::SlurMark> read_slurs(const std::vector<base::XmlNode>& notations,
                                                                       NoteContext where, PartState& state,
                                                                       ReaderNotes& notes);

[[nodiscard]] std::vector<stavel_model::score::TupletMark> read_tuplets(const std::vector<base::XmlNode>& notations,
                                                                        NoteContext where, ReaderNotes& notes);

[[nodiscard]] std::vector<stavel_model::score::Lyric> read_lyrics(base::XmlNode note, NoteContext where,
                                                                  const TextDefaults& defaults, ReaderNotes& notes);

}  // namespace stavel_musicxml::parser
