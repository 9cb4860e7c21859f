// Letter case: the ASCII-only folding that names, keys and file extensions are compared under, and the full
// Unicode case mappings for texts a musician wrote.
#pragma once

#include <string>
#include <string_view>

namespace base {

[[nodiscard]] constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// The text with A to Z (or a to z) changed; every other byte stays.
[[nodiscard]] std::string ascii_lowercase(std::string_view text);
[[nodiscard]] std::string ascii_uppercase(std::string_view text);

/// Equal lengths and equal bytes once A to Z fold to a to z.
[[nodiscard]] constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}
[[nodiscard]] constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

/// Full Unicode lower and upper casing, independent of any locale: one character may become several ("ß" upper
/// cases to "SS", "İ" lower cases to "i" with a combining dot) and a final sigma becomes "ς". Invalid bytes
/// become U+FFFD.
[[nodiscard]] std::string to_lowercase(std::string_view text);
[[nodiscard]] std::string to_uppercase(std::string_view text);

/// The single-character mappings, for code that steps through characters (a character whose full mapping is
/// longer maps to itself here).
[[nodiscard]] char32_t simple_lowercase(char32_t c);
[[nodiscard]] char32_t simple_uppercase(char32_t c);

}  // namespace base
