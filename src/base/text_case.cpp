#include "base/text_case.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>

#include "base/utf8.h"

namespace base {

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

std::string ascii_uppercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_upper(c);
    }
    return out;
}

namespace {

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80U) {
            return false;
        }
    }
    return true;
}

enum class Casing { Lower, Upper };

// ICU counts in 32-bit lengths; a longer text is cased in chunks cut at character boundaries.
constexpr std::size_t icu_chunk_bytes = std::size_t{1} << 30;

// The full mappings (and the final sigma, which depends on the
// letters around it) need ICU. The root locale keeps the result the same on every machine.
std::string full_case(std::string_view text, Casing casing) {
    std::string out;
    while (!text.empty()) {
        std::size_t chunk = text.size() <= icu_chunk_bytes ? text.size() : floor_char_boundary(text, icu_chunk_bytes);
        auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(chunk)));
        if (casing == Casing::Lower) {
            unicode.toLower(icu::Locale::getRoot());
        } else {
            unicode.toUpper(icu::Locale::getRoot());
        }
        unicode.toUTF8String(out);
        text.remove_prefix(chunk);
    }
    return out;
}

}  // namespace

std::string to_lowercase(std::string_view text) {
    return is_ascii(text) ? ascii_lowercase(text) : full_case(text, Casing::Lower);
}

std::string to_uppercase(std::string_view text) {
    return is_ascii(text) ? ascii_uppercase(text) : full_case(text, Casing::Upper);
}

// utf8proc's single-character upper case of "ß" is "ẞ", which the Unicode data does not give; ICU follows it.
char32_t simple_lowercase(char32_t c) {
    if (c > 0x10FFFF) {
        return c;
    }
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

char32_t simple_uppercase(char32_t c) {
    if (c > 0x10FFFF) {
        return c;
    }
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

}  // namespace base
