#include "base/utf8.h"

namespace base {

namespace {

constexpr bool is_continuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

}  // namespace

// Follows the table of well-formed sequences in the Unicode standard: the second byte's range depends on the
// lead byte (E0 needs A0..BF against overlong forms, ED needs 80..9F against surrogates, F0 needs 90..BF, F4
// needs 80..8F against values above U+10FFFF). A sequence that breaks off counts the bytes that were still
// acceptable as one invalid unit.
Utf8Step decode_utf8(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t available = text.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80U) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    unsigned char second_low = 0x80U;
    unsigned char second_high = 0xBFU;
    char32_t value = 0;
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        value = lead & 0x1FU;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        value = lead & 0x0FU;
        if (lead == 0xE0U) {
            second_low = 0xA0U;
        } else if (lead == 0xEDU) {
            second_high = 0x9FU;
        }
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        value = lead & 0x07U;
        if (lead == 0xF0U) {
            second_low = 0x90U;
        } else if (lead == 0xF4U) {
            second_high = 0x8FU;
        }
    } else {
        return {replacement_character, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= available) {
            return {replacement_character, i, false};
        }
        unsigned char next = byte(i);
        bool fits = i == 1 ? (next >= second_low && next <= second_high) : is_continuation(next);
        if (!fits) {
            return {replacement_character, i, false};
        }
        value = (value << 6) | (next & 0x3FU);
    }
    return {value, length, true};
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Runs of ASCII are the common case in every file the program reads.
        if (static_cast<unsigned char>(bytes[at]) < 0x80U) {
            ++at;
            continue;
        }
        Utf8Step step = decode_utf8(bytes, at);
        if (!step.valid) {
            return at;
        }
        at += step.length;
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) {
    return !first_invalid_utf8(bytes).has_value();
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        Utf8Step step = decode_utf8(bytes, at);
        if (step.valid) {
            out.append(bytes.substr(at, step.length));
        } else {
            append_utf8(out, replacement_character);
        }
        at += step.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point) {
    if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
        code_point = replacement_character;
    }
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string utf8_of(char32_t code_point) {
    std::string out;
    append_utf8(out, code_point);
    return out;
}

bool is_char_boundary(std::string_view text, std::size_t at) {
    if (at == 0 || at == text.size()) {
        return true;
    }
    if (at > text.size()) {
        return false;
    }
    return !is_continuation(static_cast<unsigned char>(text[at]));
}

std::size_t floor_char_boundary(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return text.size();
    }
    // A code point has at most three continuation bytes; stray continuation bytes beyond that are characters
    // of their own (each decodes as U+FFFD), so the walk back never goes further.
    std::size_t start = at;
    while (start > 0 && at - start < 3 && is_continuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    if (start == at) {
        return at;
    }
    return start + decode_utf8(text, start).length > at ? start : at;
}

std::size_t next_char_boundary(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return text.size();
    }
    return at + decode_utf8(text, at).length;
}

std::size_t previous_char_boundary(std::string_view text, std::size_t at) {
    if (at == 0) {
        return 0;
    }
    return floor_char_boundary(text, std::min(at, text.size()) - 1);
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += decode_utf8(text, at).length) {
        ++count;
    }
    return count;
}

}  // namespace base
