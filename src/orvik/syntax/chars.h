// Character-level reading of ABC text: the few questions the parsers ask of characters, over base's UTF-8 and
// Unicode helpers.
//
// Every text the parsers read has been made well-formed UTF-8 by `SourceText::from_parts`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace orvik_core::chars {

/// One decoded character and the number of bytes it takes.
struct Decoded {
    char32_t value = 0;
    std::size_t length = 0;
};

/// The character that starts at `pos`, which must be below `text.size()`.
[[nodiscard]] inline Decoded decode_at(std::string_view text, std::size_t pos) {
    const base::Utf8Step step = base::decode_utf8(text, pos);
    return {step.code_point, step.length};
}

using base::append_utf8;
using base::is_white_space;

[[nodiscard]] constexpr bool is_ascii_letter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
[[nodiscard]] constexpr bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
[[nodiscard]] constexpr bool is_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
[[nodiscard]] constexpr char32_t ascii_lower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}
[[nodiscard]] constexpr char32_t ascii_upper(char32_t c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

/// The text with A to Z mapped to a to z; every other byte is kept.
[[nodiscard]] inline std::string ascii_lower(std::string_view text) {
    return base::ascii_lowercase(text);
}

[[nodiscard]] constexpr bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    return base::equal_ignoring_ascii_case(a, b);
}

[[nodiscard]] constexpr bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
    return base::starts_with_ignoring_ascii_case(text, prefix);
}

/// Byte length of the white space at the start of `text`.
[[nodiscard]] inline std::size_t leading_white_space(std::string_view text) {
    return text.size() - base::trim_start(text).size();
}

/// Byte length of `text` without its trailing white space.
[[nodiscard]] inline std::size_t end_without_trailing_white_space(std::string_view text) {
    return base::trim_end(text).size();
}

/// `text` without white space at either end.
[[nodiscard]] inline std::string_view trim(std::string_view text) {
    return base::trim(text);
}

/// Offset of the first white-space character at or after `from`, or `text.size()`.
[[nodiscard]] std::size_t find_white_space(std::string_view text, std::size_t from = 0);

/// Whether the text holds a white-space character.
[[nodiscard]] inline bool contains_white_space(std::string_view text) {
    return find_white_space(text) < text.size();
}

}  // namespace orvik_core::chars
