// The bytes of a text file as the program's text: UTF-8 as it is, or UTF-16 of either byte order that opens with
// its byte-order mark (as XML allows and many programs write), turned into UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

enum class TextEncoding : std::uint8_t { Utf8, Utf16LittleEndian, Utf16BigEndian };

/// Bytes that are neither: `message()` says so in one sentence and names the first byte that breaks the
/// encoding the bytes claim (UTF-16 when its byte-order mark opens them, UTF-8 otherwise).
struct TextDecodingError {
    enum class Fault : std::uint8_t {
        NotUtf8,            // no UTF-16 mark, and this byte is no part of a UTF-8 character
        UnpairedSurrogate,  // a UTF-16 half character without its other half
        CutShortUtf16,      // an odd number of bytes after the UTF-16 mark
    };
    Fault fault = Fault::NotUtf8;
    std::size_t offset = 0;  ///< of the byte that breaks the encoding, counted from the file's first byte

    [[nodiscard]] std::string message() const;
    friend bool operator==(const TextDecodingError&, const TextDecodingError&) = default;
};

struct DecodedText {
    std::string text;  ///< UTF-8; a byte-order mark stays, as UTF-8's own
    TextEncoding encoding = TextEncoding::Utf8;
};

[[nodiscard]] Result<DecodedText, TextDecodingError> decode_text(std::string_view bytes);

}  // namespace base
