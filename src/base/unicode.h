// Unicode character classes and white space, for texts that come from musicians and files rather than from code.
#pragma once

#include <string_view>

namespace base {

/// The Unicode White_Space property: U+0009 to U+000D, space, U+0085, U+00A0, U+1680, U+2000 to U+200A,
/// U+2028, U+2029, U+202F, U+205F and U+3000.
[[nodiscard]] constexpr bool is_white_space(char32_t c) {
    if (c <= 0x20) {
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    }
    if (c < 0x85) {
        return false;
    }
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

/// The text without Unicode white space at both ends (or at one end). Invalid bytes are not white space.
[[nodiscard]] std::string_view trim(std::string_view text);
[[nodiscard]] std::string_view trim_start(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);
/// The text without ASCII white space (space, tab, line feed, vertical tab, form feed, carriage return) at either
/// end: for texts whose format trims only those, so that a no-break space at an end stays.
[[nodiscard]] std::string_view trim_ascii_white_space(std::string_view text);
/// True when the text is empty or only white space.
[[nodiscard]] bool is_blank(std::string_view text);

/// The Unicode Alphabetic property (letters, letter numbers and the marks that are part of letters).
[[nodiscard]] bool is_alphabetic(char32_t c);
/// The numeric general categories: decimal digits (Nd), letter numbers (Nl) and other numbers (No).
[[nodiscard]] bool is_numeric(char32_t c);
/// Alphabetic or numeric.
[[nodiscard]] bool is_alphanumeric(char32_t c);
/// The control characters (general category Cc: U+0000 to U+001F and U+007F to U+009F).
[[nodiscard]] constexpr bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}
/// The Unicode Uppercase and Lowercase properties.
[[nodiscard]] bool is_uppercase(char32_t c);
[[nodiscard]] bool is_lowercase(char32_t c);

}  // namespace base
