/*
 * Finds a MusicXML note-type name in a fixed list and returns the list's own entry, so the result
 * stays valid after `text` is gone; an unknown name gives no value.
 */
#include "orvik/musicxml/note_types.h"

#include <algorithm>
#include <array>

namespace orvik_core::musicxml::notation {

namespace {

constexpr std::array<std::string_view, 14> note_types{"1024th", "512th",   "256th", "128th", "64th",  "32nd", "16th",
                                                      "eighth", "quarter", "half",  "whole", "breve", "long", "maxima"};

}  // namespace

std::optional<std::string_view> note_type_attr(std::string_view text) {
    const auto found = std::find(note_types.begin(), note_types.end(), text);
    return found == note_types.end() ? std::nullopt : std::optional<std::string_view>(*found);
}

}  // namespace orvik_core::musicxml::notation
