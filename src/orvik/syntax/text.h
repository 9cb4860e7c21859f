// ABC text strings: accented letters written as backslash mnemonics, character entities and Unicode escapes,
// decoded to plain text and encoded back so that the reader reads the same text again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvik_core::text {

/// A decoded character and the number of bytes its written form took.
struct DecodedChar {
    char32_t character = 0;
    std::size_t consumed = 0;
    bool operator==(const DecodedChar&) const = default;
};

/// The entity at the start of `text` ("&eacute;", "&#233;", "&#xE9;"), or none.
[[nodiscard]] std::optional<DecodedChar> decode_entity_at(std::string_view text);

/// The backslash escape at the start of `text` (a mnemonic such as a backslash, backquote and "e", "\u00e9",
/// "\U0001F600", or a protected "%", "&" or backslash), or none.
[[nodiscard]] std::optional<DecodedChar> decode_escape_at(std::string_view text);

/// The text with every escape and entity decoded; forms that do not decode are kept as written.
[[nodiscard]] std::string decode_text_string(std::string_view text);

/// The text in a form the reader decodes to the same text. `inside_quotes` also protects double quotes.
[[nodiscard]] std::string encode_text_string(std::string_view text, bool inside_quotes);

/// The character of a run of up to eight hex digits, or none when it is no Unicode scalar value.
[[nodiscard]] std::optional<char32_t> hex_char(std::string_view digits);

}  // namespace orvik_core::text
