// Reads one note element into the engraving model and places it in its measure: as a new note event at the
// cursor, or as a member of the chord that ends at the cursor.
#pragma once

#include <string_view>
#include <vector>

#include "base/xml.h"
#include "stavel/model/score.h"
#include "stavel/musicxml/parser/part_state.h"
#include "stavel/musicxml/parser/reader_notes.h"
#include "stavel/musicxml/parser/text_style.h"

namespace stavel_musicxml::parser {

/// Appends the note to `events` (or to the chord it belongs to) and advances the cursor by its duration.
void parse_note(base::XmlNode element, std::string_view part, std::string_view measure,
                std::vector<stavel_model::score::Event>& events, stavel_model::ratio::Ratio& cursor, PartState& state,
                const TextDefaults& defaults, ReaderNotes& notes);

/// The longest note value whose undotted length does not exceed the duration; 1024th below that.
[[nodiscard]] stavel_model::music::NoteBase nearest_base(const stavel_model::ratio::Ratio& duration);

/// Note value and dots of a note written without a usable type, from its duration.
struct InferredType {
    stavel_model::music::NoteBase base;
    std::uint8_t dots;
};
[[nodiscard]] InferredType infer_note_type(const stavel_model::ratio::Ratio& duration, std::uint8_t dots,
                                           const std::optional<stavel_model::music::NoteTimeModification>& tuplet);

}  // namespace stavel_musicxml::parser
