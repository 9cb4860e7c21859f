// Reads everything of a score outside its parts: the text defaults, the part list with its part groups, the
// titles, the page credits and the identification texts, and derives the header texts from them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/xml.h"
#include "stavel/model/score.h"
#include "stavel/musicxml/parser/part.h"
#include "stavel/musicxml/parser/reader_notes.h"
#include "stavel/musicxml/parser/text_style.h"

namespace stavel_musicxml::parser {

/// The word-font and lyric defaults of `defaults`; every other child is a discarded layout hint.
void read_defaults(base::XmlNode defaults, TextDefaults& text_defaults, ReaderNotes& notes);

/// The part list read in order.
struct PartList {
    std::vector<PartDefinition> parts;
    std::vector<stavel_model::score::PartGroup> groups;  ///< in the order of their starts
};
[[nodiscard]] PartList read_part_list(base::XmlNode part_list, const TextDefaults& defaults, ReaderNotes& notes);

/// The work title, else the movement title; none when that is empty.
[[nodiscard]] std::optional<std::string> read_plain_title(base::XmlNode root);

[[nodiscard]] std::vector<stavel_model::score::ScoreCredit> read_credits(base::XmlNode root,
                                                                         const TextDefaults& defaults,
                                                                         ReaderNotes& notes);

/// Creators and rights of the identification element into the metadata.
void read_identification(base::XmlNode identification, const TextDefaults& defaults,
                         stavel_model::score::ScoreTextMetadata& text, ReaderNotes& notes);

/// The title, subtitle and composer texts, and the plain title and subtitle that follow from them.
void derive_header_texts(stavel_model::score::Score& score);

}  // namespace stavel_musicxml::parser
