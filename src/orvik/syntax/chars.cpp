#include "orvik/syntax/chars.h"

namespace orvik_core::chars {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes a well-formed sequence at `pos`, or reports length 0 when the bytes there are not one.
Decoded decode_strict(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return {replacement_character, 0};
    }
    if (pos + length > text.size()) {
        return {replacement_character, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(byte)) {
            return {replacement_character, 0};
        }
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {replacement_character, 0};
    }
    return {value, length};
}

}  // namespace

Decoded decode_at(std::string_view text, std::size_t pos) {
    Decoded decoded = decode_strict(text, pos);
    if (decoded.length == 0) {
        decoded = {replacement_character, 1};
    }
    return decoded;
}

bool is_boundary(std::string_view text, std::size_t pos) {
    if (pos == 0 || pos == text.size()) {
        return true;
    }
    if (pos > text.size()) {
        return false;
    }
    // A lead byte can never be the continuation of another well-formed sequence, so looking back at most three
    // bytes for one whose sequence covers `pos` decides the question.
    for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
        const std::size_t start = pos - back;
        if (!is_continuation(static_cast<unsigned char>(text[start]))) {
            const Decoded decoded = decode_strict(text, start);
            return decoded.length <= back;
        }
    }
    return true;
}

std::string make_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && decode_strict(text, pos).length != 0) {
        pos += decode_strict(text, pos).length;
    }
    if (pos == text.size()) {
        return std::string(text);
    }
    std::string out(text.substr(0, pos));
    while (pos < text.size()) {
        const Decoded decoded = decode_strict(text, pos);
        if (decoded.length == 0) {
            append_utf8(out, replacement_character);
            ++pos;
        } else {
            out.append(text.substr(pos, decoded.length));
            pos += decoded.length;
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

std::size_t leading_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded decoded = decode_at(text, pos);
        if (!is_white_space(decoded.value)) {
            break;
        }
        pos += decoded.length;
    }
    return pos;
}

std::size_t end_without_trailing_white_space(std::string_view text) {
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded decoded = decode_at(text, pos);
        pos += decoded.length;
        if (!is_white_space(decoded.value)) {
            end = pos;
        }
    }
    return end;
}

std::string_view trim(std::string_view text) {
    const std::size_t start = leading_white_space(text);
    const std::string_view rest = text.substr(start);
    return rest.substr(0, end_without_trailing_white_space(rest));
}

std::size_t find_white_space(std::string_view text, std::size_t from) {
    std::size_t pos = from;
    while (pos < text.size()) {
        const Decoded decoded = decode_at(text, pos);
        if (is_white_space(decoded.value)) {
            return pos;
        }
        pos += decoded.length;
    }
    return text.size();
}

bool contains_white_space(std::string_view text) {
    return find_white_space(text) < text.size();
}

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += decode_at(text, pos).length) {
        ++count;
    }
    return count;
}

}  // namespace orvik_core::chars
