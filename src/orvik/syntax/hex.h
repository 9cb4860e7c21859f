// The "-hex" form of carrier values: the UTF-8 bytes of a text as lower-case hex digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvik_core::hex {

/// Two lower-case hex digits per UTF-8 byte, most significant first.
[[nodiscard]] std::string encode_hex_utf8(std::string_view text);

/// The text back; none for an odd length, a bad digit, ill-formed UTF-8, or a character XML 1.0 does not allow.
[[nodiscard]] std::optional<std::string> decode_hex_utf8(std::string_view digits);

}  // namespace orvik_core::hex
