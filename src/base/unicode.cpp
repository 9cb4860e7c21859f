/*
 * Trims white space from UTF-8 views and classifies single code points. The Unicode trims step
 * through whole characters with the UTF-8 decoder, and the blank test builds on them. Results are
 * views into the caller's bytes, so those must outlive them.
 */
#include "base/unicode.h"

#include <unicode/uchar.h>
#include <utf8proc.h>

#include "base/utf8.h"

namespace base {

std::string_view trim_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        Utf8Step step = decode_utf8(text, at);
        if (!step.valid || !is_white_space(step.code_point)) {
            break;
        }
        at += step.length;
    }
    return text.substr(at);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = previous_char_boundary(text, end);
        Utf8Step step = decode_utf8(text, start);
        // The decoded character must end exactly at `end`; otherwise the cut would drop bytes that
        // were never tested.
        if (!step.valid || start + step.length != end || !is_white_space(step.code_point)) {
            break;
        }
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

std::string_view trim_ascii_white_space(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    // For " ab " first is 1 and last is 2, so the length is 2 - 1 + 1 = 2; a first hit guarantees
    // a last one.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool is_blank(std::string_view text) {
    // An invalid byte stops the trim, so such text is not blank.
    return trim_start(text).empty();
}

// utf8proc knows general categories but not the derived Alphabetic property, which also takes in the marks
// that belong to letters (Devanagari vowel signs and the like); ICU has it.
bool is_alphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_numeric(char32_t c) {
    // Rejected before the cast, which would turn values above 0x7FFFFFFF negative.
    if (c > 0x10FFFF) {
        return false;
    }
    auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_ND || category == UTF8PROC_CATEGORY_NL || category == UTF8PROC_CATEGORY_NO;
}

bool is_alphanumeric(char32_t c) {
    return is_alphabetic(c) || is_numeric(c);
}

bool is_uppercase(char32_t c) {
    // The property is wider than category Lu: U+2160, a letter number, has it too.
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE) != 0;
}

bool is_lowercase(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE) != 0;
}

}  // namespace base
