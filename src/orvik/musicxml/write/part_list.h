// How the parts of a score are named and grouped in MusicXML: part identifiers, display names, and the brackets
// and braces that the score's %%score directive draws over consecutive parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvik/model/score.h"

namespace orvik_core::musicxml::score {

/// The `id` of a part: its own id with every character outside ASCII letters, digits, "-", "." and "_" made "_",
/// "P" before one that would not begin with a letter or "_", and "P" with the 1-based position for a blank id.
[[nodiscard]] std::string part_xml_id(const model::Part& part, std::size_t index);

/// The part's name; else the first voice name; else the score's title; else "Music".
[[nodiscard]] std::string_view part_name(const model::Part& part, const model::Score& score);

/// True when the part or one of its voices has a name of its own. Otherwise `part_name` is only a stand-in (the
/// tune's title, which a single-voice tune's part carries, or "Music") that MusicXML requires but the page must not
/// show beside every system; it is written with `print-object="no"`.
[[nodiscard]] bool part_name_is_printed(const model::Part& part, const model::Score& score);

/// The part's short name, which the page shows beside every system after the first: the first voice's `subname`, else
/// its `snm`, of the first voice in order that has one; none when no voice has a short name, and the page then
/// repeats the part name.
[[nodiscard]] std::optional<std::string_view> part_abbreviation(const model::Part& part);

/// A bracket or brace over the consecutive parts `first` to `last`.
struct PartGroupSpan {
    std::string_view symbol;  ///< "brace" or "bracket"
    std::size_t first = 0;
    std::size_t last = 0;      ///< always above `first`
    std::uint64_t number = 0;  ///< from 1, in the order the directive opens its groups
    bool operator==(const PartGroupSpan&) const = default;
};

/// The groups of the last %%score directive that names a voice, in the order they close. A group over fewer than
/// two parts, or over parts that are not consecutive, is dropped and keeps its number.
[[nodiscard]] std::vector<PartGroupSpan> score_part_groups(const model::Score& score);

}  // namespace orvik_core::musicxml::score
