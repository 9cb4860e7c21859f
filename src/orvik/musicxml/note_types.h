// The MusicXML note-type names.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "orvik/model/fraction.h"

namespace orvik_core::musicxml::notation {

/// The note-type name equal to `text`, from "1024th" to "maxima"; exact and case-sensitive.
[[nodiscard]] std::optional<std::string_view> note_type_attr(std::string_view text);

/// A note type that ABC can write, with its written length in whole notes.
struct NoteTypeLength {
    std::string_view name;
    model::Fraction length;
};

/// The note types from "maxima" down to "128th", longest first.
inline constexpr std::array<NoteTypeLength, 11> note_type_lengths{{
    {"maxima", {8, 1}},
    {"long", {4, 1}},
    {"breve", {2, 1}},
    {"whole", {1, 1}},
    {"half", {1, 2}},
    {"quarter", {1, 4}},
    {"eighth", {1, 8}},
    {"16th", {1, 16}},
    {"32nd", {1, 32}},
    {"64th", {1, 64}},
    {"128th", {1, 128}},
}};

}  // namespace orvik_core::musicxml::notation
