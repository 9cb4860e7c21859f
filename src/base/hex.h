// Bytes as lowercase hexadecimal text, as digests and identities are shown, and hexadecimal digits read back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace base {

[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

/// The value of one hexadecimal digit, in either case; none for any other character.
[[nodiscard]] constexpr std::optional<std::uint8_t> hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

/// Whether the character is a hexadecimal digit, in either case.
[[nodiscard]] constexpr bool is_hex_digit(char c) {
    return hex_digit_value(c).has_value();
}

}  // namespace base
