// The MusicXML note-type names.
#pragma once

#include <optional>
#include <string_view>

namespace orvik_core::musicxml::notation {

/// The note-type name equal to `text`, from "1024th" to "maxima"; exact and case-sensitive.
[[nodiscard]] std::optional<std::string_view> note_type_attr(std::string_view text);

}  // namespace orvik_core::musicxml::notation
