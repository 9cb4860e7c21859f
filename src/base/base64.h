// Standard base64 (alphabet A-Z a-z 0-9 + /, padded with "=") and its strict, canonical decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

enum class Base64Error {
    LengthNotMultipleOfFour,
    InvalidCharacter,
    NoncanonicalPadding,
};

[[nodiscard]] std::string_view message(Base64Error error);

/// The padded base64 text of `bytes`; the empty input gives the empty text.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

/// Checks that `text` is canonical base64 and gives the number of bytes it decodes to, without decoding it.
/// In order: the length is a multiple of four; at most two "=" end it and no "=" stands elsewhere; every other
/// character is of the alphabet; the bits that padding leaves over are zero.
[[nodiscard]] Result<std::size_t, Base64Error> base64_decoded_length(std::string_view text);

/// Decodes canonical base64; the buffer is sized only after the whole text has been checked.
[[nodiscard]] Result<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text);

}  // namespace base
