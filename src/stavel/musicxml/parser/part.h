// Reads one part element measure by measure, then mends what the measures left inconsistent: tie starts never
// stopped, beam marks that cannot belong to a beam, and runs of tuplet notes written without tuplet marks.
#pragma once

#include <optional>
#include <string>

#include "base/xml.h"
#include "stavel/model/part.h"
#include "stavel/musicxml/parser/reader_notes.h"
#include "stavel/musicxml/parser/text_style.h"

namespace stavel_musicxml::parser {

/// What the part list says about a part.
struct PartDefinition {
    std::string id;  ///< empty when the score-part has none
    std::string name;
    std::optional<std::string> abbreviation;
    stavel_model::score::PartLabels labels;
};

/// Reads the part with the labels of its part-list entry (or none).
[[nodiscard]] stavel_model::score::Part parse_part(base::XmlNode element, std::string part_id,
                                                   const PartDefinition* definition, const TextDefaults& defaults,
                                                   ReaderNotes& notes);

/// The repair passes, run in this order on a part's finished measures. Each changes only marks of notes and
/// reports every change.
void repair_unstopped_ties(stavel_model::score::Part& part, ReaderNotes& notes);
void sanitize_beam_marks(stavel_model::score::Part& part, ReaderNotes& notes);
void synthesize_implicit_tuplet_marks(stavel_model::score::Part& part);

}  // namespace stavel_musicxml::parser
