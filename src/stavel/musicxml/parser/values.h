// The common value readers of every element reader: child lookup and text, integers, exact decimals, tenths as
// staff spaces, yes/no and above/below attributes, line styles, number levels and the note-type and accidental
// names. The text readers answer none silently; the attribute readers record one note per bad value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/xml.h"
#include "stavel/model/common_values.h"
#include "stavel/model/ratio.h"
#include "stavel/musicxml/parser/reader_notes.h"

namespace stavel_musicxml::parser {

using base::XmlNode;
using stavel_model::ratio::Ratio;

/// The first child element with this local name; a null node when there is none.
[[nodiscard]] inline XmlNode child(XmlNode node, std::string_view name) {
    return node.child(name);
}

/// That child's text, trimmed; none when the child is missing or has no text node first.
[[nodiscard]] std::optional<std::string> child_text(XmlNode node, std::string_view name);

/// The same without copying.
[[nodiscard]] std::optional<std::string_view> child_text_view(XmlNode node, std::string_view name);

/// An element's own text, trimmed; none when it has none.
[[nodiscard]] std::optional<std::string_view> trimmed_text(XmlNode node);

/// That child's trimmed text as a signed 64-bit integer.
[[nodiscard]] std::optional<std::int64_t> child_i64(XmlNode node, std::string_view name);

/// The exact value of a decimal text.
[[nodiscard]] std::optional<Ratio> decimal_ratio(std::string_view text);

/// A tenths attribute in staff spaces (divided by 10, or by -10 on the vertical axis); a bad value records
/// "element attribute \"value\"" at the location.
[[nodiscard]] std::optional<double> tenths_attr(XmlNode node, std::string_view attribute, bool vertical,
                                                std::string_view location, ReaderNotes& notes);

/// Exactly "yes" or "no"; anything else records a note and gives none.
[[nodiscard]] std::optional<bool> parse_yes_no_attribute(XmlNode node, std::string_view attribute,
                                                         std::string_view location, ReaderNotes& notes);

/// Exactly "above" or "below"; anything else records a note and gives none.
[[nodiscard]] std::optional<stavel_model::notation::Placement> parse_above_below_attribute(XmlNode node,
                                                                                           std::string_view attribute,
                                                                                           std::string_view location,
                                                                                           ReaderNotes& notes);

/// line-type (the caller's default when absent, solid when invalid), dash-length and space-length.
[[nodiscard]] stavel_model::notation::LineStyle parse_line_style(XmlNode node,
                                                                 stavel_model::notation::LineType default_type,
                                                                 std::string_view location, ReaderNotes& notes);

/// The number attribute as a level from 1 to 255; 1 when absent or unusable (with a note when unusable).
[[nodiscard]] std::uint8_t parse_number_level(XmlNode node, std::string_view location, ReaderNotes& notes);

/// "breve" ... "1024th".
[[nodiscard]] std::optional<stavel_model::music::NoteBase> note_base_from_name(std::string_view name);

/// The 41 MusicXML accidental names and the three double-flat aliases.
[[nodiscard]] std::optional<stavel_model::notation::Accidental> accidental_from_name(std::string_view name);

/// A small-number attribute: an unsigned 8-bit decimal, 1 when absent or unreadable (a written 0 stays 0).
[[nodiscard]] std::uint8_t small_number_attribute(XmlNode node, std::string_view attribute);

/// The four authored offsets default-x, default-y, relative-x and relative-y.
[[nodiscard]] stavel_model::notation::ManualPosition read_position(XmlNode node, std::string_view location,
                                                                   ReaderNotes& notes);

/// An attribute copied as written.
[[nodiscard]] std::optional<std::string> attribute_copy(XmlNode node, std::string_view attribute);

/// Exactly "above" or "below", anything else none, without a note.
[[nodiscard]] std::optional<stavel_model::notation::Placement> silent_placement(XmlNode node);

/// One capital letter A to G.
[[nodiscard]] std::optional<stavel_model::music::Step> step_from_text(std::string_view text);

/// The number of child elements with this name, capped at 255.
[[nodiscard]] std::uint8_t count_children(XmlNode node, std::string_view name);

}  // namespace stavel_musicxml::parser
