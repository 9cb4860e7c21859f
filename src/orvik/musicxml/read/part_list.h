// The `<part-list>` as the reader keeps it: one entry per score part with its name and instruments, and the part
// groups that closed, for the staff-grouping directive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/xml.h"
#include "orvik/model/score.h"
#include "orvik/musicxml/read/reader.h"

namespace orvik_core::musicxml::read {

struct PartListEntry {
    std::string id;  ///< as written
    std::vector<model::MusicXmlPartInstrumentModel> instruments;
    std::optional<std::string> name;  ///< trimmed; absent when blank or when the score hides it
    /// The short name later systems show, trimmed; absent when blank or hidden.
    std::optional<std::string> abbreviation;
    /// False when the score hides the part's name (print-object "no"): then neither the name nor an instrument's
    /// name may name the part's voices, or the converted tune would print a name that the score does not show.
    bool name_printed = true;
};

struct PartGroupEntry {
    std::vector<std::string> members;  ///< part ids in part-list order
    std::uint64_t order = 0;           ///< how many groups started before this one
    std::optional<char> symbol;        ///< '[' for a bracket, '{' for a brace, none for a line or nothing
};

struct PartListResult {
    std::vector<PartListEntry> entries;
    std::vector<PartGroupEntry> groups;  ///< in the order they closed
};

[[nodiscard]] PartListResult read_part_list(Reader& reader, base::XmlNode part_list);

/// The `%%score` directive that states which voices share a staff, which staves form a part and which parts are
/// bracketed or braced together; none when every part has one voice and no group was closed.
[[nodiscard]] std::optional<model::ScoreDirectiveModel> score_directive(const std::vector<model::Part>& parts,
                                                                        const std::vector<PartGroupEntry>& groups);

}  // namespace orvik_core::musicxml::read
