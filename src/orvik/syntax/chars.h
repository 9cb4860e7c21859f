// Character-level reading of ABC text: UTF-8 stepping, Unicode white space and ASCII case folding.
//
// Every text the library reads has been made valid UTF-8 by `SourceText::from_parts`, so the stepping here may
// assume well-formed input; `make_valid_utf8` is the one place that deals with broken bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvik_core::chars {

/// One decoded character and the number of bytes it takes.
struct Decoded {
    char32_t value = 0;
    std::size_t length = 0;
};

/// The character that starts at `pos` (which must be below `text.size()`). Bytes that do not form a well-formed
/// sequence decode as U+FFFD one byte at a time, so stepping always moves forward.
[[nodiscard]] Decoded decode_at(std::string_view text, std::size_t pos);

/// Whether `pos` lies on a character boundary of `text`; the end of the text is one.
[[nodiscard]] bool is_boundary(std::string_view text, std::size_t pos);

/// The text with every ill-formed byte sequence replaced by U+FFFD; a well-formed text is returned unchanged.
[[nodiscard]] std::string make_valid_utf8(std::string_view text);

/// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

/// The Unicode White_Space property: 9 to 13, 32, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
/// U+205F and U+3000.
[[nodiscard]] constexpr bool is_white_space(char32_t c) {
    return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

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
[[nodiscard]] std::string ascii_lower(std::string_view text);

/// Equality under ASCII case folding (only A to Z fold).
[[nodiscard]] bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

/// Whether `text` begins with `prefix` under ASCII case folding.
[[nodiscard]] bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);

/// Byte length of the white space at the start of `text`.
[[nodiscard]] std::size_t leading_white_space(std::string_view text);

/// Byte length of `text` without its trailing white space.
[[nodiscard]] std::size_t end_without_trailing_white_space(std::string_view text);

/// `text` without white space at either end.
[[nodiscard]] std::string_view trim(std::string_view text);

/// Offset of the first white-space character at or after `from`, or `text.size()`.
[[nodiscard]] std::size_t find_white_space(std::string_view text, std::size_t from = 0);

/// Whether the text holds a white-space character.
[[nodiscard]] bool contains_white_space(std::string_view text);

/// Number of characters in `text`.
[[nodiscard]] std::size_t count_chars(std::string_view text);

}  // namespace orvik_core::chars
