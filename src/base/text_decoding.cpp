/*
 * Picks the encoding from the first two bytes and produces UTF-8. A UTF-16 mark settles the byte
 * order, and a failed conversion is then returned as an error, not retried as UTF-8. Bytes without
 * such a mark are checked and copied unchanged. Failures carry the byte offset that message() puts
 * into its sentence.
 */
#include "base/text_decoding.h"

#include <optional>

#include "base/utf8.h"

namespace base {

namespace {

// Neither 0xFF nor 0xFE occurs in valid UTF-8, so these marks cannot hide a valid UTF-8 text.
constexpr std::string_view little_endian_mark = "\xFF\xFE";
constexpr std::string_view big_endian_mark = "\xFE\xFF";

constexpr bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800U && unit <= 0xDBFFU;
}

constexpr bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00U && unit <= 0xDFFFU;
}

Result<std::string, TextDecodingError> utf16_to_utf8(std::string_view bytes, bool big_endian) {
    using Fault = TextDecodingError::Fault;
    // Checked first so that unit_at can read two bytes at every even offset. Five bytes fail with
    // offset 4, the lone last byte.
    if (bytes.size() % 2 != 0) {
        return fail(TextDecodingError{Fault::CutShortUtf16, bytes.size() - 1});
    }
    auto unit_at = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        // The bytes FF FE read as little-endian give 0xFEFF.
        return big_endian ? char32_t{first} << 8U | second : char32_t{second} << 8U | first;
    };
    std::string text;
    text.reserve(bytes.size());
    // The mark itself is the first unit: it becomes UTF-8's mark.
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const char32_t unit = unit_at(at);
        // A pair's low half is skipped below, so one met here has no high half before it.
        if (is_low_surrogate(unit)) {
            return fail(TextDecodingError{Fault::UnpairedSurrogate, at});
        }
        if (!is_high_surrogate(unit)) {
            append_utf8(text, unit);
            continue;
        }
        // The bounds test comes first, because unit_at would otherwise read past the end.
        if (at + 2 >= bytes.size() || !is_low_surrogate(unit_at(at + 2))) {
            return fail(TextDecodingError{Fault::UnpairedSurrogate, at});
        }
        const char32_t low = unit_at(at + 2);
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        append_utf8(text, 0x10000U + ((unit - 0xD800U) << 10U) + (low - 0xDC00U));
        at += 2;
    }
    return text;
}

}  // namespace

std::string TextDecodingError::message() const {
    const std::string where = "byte " + std::to_string(offset);
    switch (fault) {
        case Fault::NotUtf8:
            return "the text is neither UTF-8 nor UTF-16: " + where +
                   " is no part of a UTF-8 character, and no UTF-16 byte-order mark opens the file";
        case Fault::UnpairedSurrogate:
            return "the text is neither UTF-8 nor UTF-16: it opens with a UTF-16 byte-order mark, but " + where +
                   " starts half a character without its other half";
        case Fault::CutShortUtf16:
            return "the text is neither UTF-8 nor UTF-16: it opens with a UTF-16 byte-order mark, but it ends "
                   "in the middle of a character at " +
                   where;
    }
    // Reached only if fault holds none of the named values.
    return {};
}

Result<DecodedText, TextDecodingError> decode_text(std::string_view bytes) {
    if (bytes.starts_with(little_endian_mark)) {
        return DecodedText{TRY(utf16_to_utf8(bytes, false)), TextEncoding::Utf16LittleEndian};
    }
    if (bytes.starts_with(big_endian_mark)) {
        return DecodedText{TRY(utf16_to_utf8(bytes, true)), TextEncoding::Utf16BigEndian};
    }
    if (const std::optional<std::size_t> at = first_invalid_utf8(bytes)) {
        return fail(TextDecodingError{TextDecodingError::Fault::NotUtf8, *at});
    }
    return DecodedText{std::string(bytes), TextEncoding::Utf8};
}

}  // namespace base
