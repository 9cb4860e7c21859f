/*
 * Reads a MusicXML text into a score plus its reader notes. The text becomes a tree, then the
 * defaults, part list, header and parts are read from it in that order, all sharing one notes
 * object. Validation of the finished score supplies the last findings. A failure returns just the
 * error, without the notes gathered so far.
 */
#include "stavel/musicxml/parse.h"

#include <map>
#include <utility>

#include "base/xml.h"
#include "stavel/musicxml/parser/header.h"
#include "stavel/musicxml/parser/part.h"

namespace stavel_musicxml {
namespace {

using base::XmlNode;
namespace score = stavel_model::score;

/// A document type declaration is allowed and the tree is not limited in size: large scores are never refused.
base::Result<base::XmlDocument, error::ParseError> parse_tree(std::string_view text) {
    base::XmlParseOptions options;
    options.node_limit = 4'294'967'295U;
    auto document = base::XmlDocument::parse(text, options);
    if (!document) {
        return base::fail(error::ParseError{error::ParseError::Xml{std::move(document).error()}});
    }
    return std::move(*document);
}

std::vector<score::Part> read_parts(XmlNode root, const parser::PartList& list, const parser::TextDefaults& defaults,
                                    parser::ReaderNotes& notes) {
    // Keys and pointers refer into `list`, which must stay unchanged while the map is in use.
    std::map<std::string_view, const parser::PartDefinition*> by_id;
    for (const auto& definition : list.parts) {
        // `emplace` does not overwrite, so the first definition wins when an id is repeated.
        by_id.emplace(definition.id, &definition);
    }
    std::vector<score::Part> parts;
    for (XmlNode element : root.elements("part")) {
        std::string id(element.attribute("id").value_or(""));
        auto found = by_id.find(id);
        // A part the list does not define is still read, with a null definition; a missing id is
        // looked up as the empty string.
        const parser::PartDefinition* definition = found == by_id.end() ? nullptr : found->second;
        parts.push_back(parser::parse_part(element, std::move(id), definition, defaults, notes));
    }
    return parts;
}

}  // namespace

base::Result<ParsedScore, error::ParseError> parse_str(std::string_view text) {
    base::XmlDocument document = TRY(parse_tree(text));
    XmlNode root = document.root();
    parser::ReaderNotes notes;
    parser::TextDefaults defaults;
    // Read first because the part list, credits, identification and parts all take these defaults.
    if (XmlNode element = root.child("defaults")) {
        parser::read_defaults(element, defaults, notes);
    }
    XmlNode part_list = root.child("part-list");
    if (!part_list) {
        return base::fail(error::ParseError{error::ParseError::NoPartList{}});
    }
    parser::PartList list = parser::read_part_list(part_list, defaults, notes);

    score::Score result;
    result.title = parser::read_plain_title(root);
    result.text.credits = parser::read_credits(root, defaults, notes);
    if (XmlNode identification = root.child("identification")) {
        parser::read_identification(identification, defaults, result.text, notes);
    }
    parser::derive_header_texts(result);
    // Moves only the groups out; `read_parts` still needs the definitions in `list.parts`.
    result.part_groups = std::move(list.groups);
    result.parts = read_parts(root, list, defaults, notes);
    if (result.parts.empty()) {
        return base::fail(error::ParseError{error::ParseError::NoParts{}});
    }
    // Must run before `result` is moved into the return value.
    std::vector<error::ParseWarning> warnings = notes.finish(result.validate());
    return ParsedScore{std::move(result), std::move(warnings)};
}

}  // namespace stavel_musicxml
