#include "stavel/musicxml/parser/text_values.h"

#include <array>
#include <cstdlib>

namespace stavel_musicxml::parser {

char32_t next_code_point(std::string_view text, std::size_t& at) {
    auto byte = static_cast<unsigned char>(text[at]);
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
    if (at + length > text.size()) {
        length = 1;
    }
    char32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
    for (int i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            length = 1;
            code = byte;
            break;
        }
        code = (code << 6) | (next & 0x3F);
    }
    at += length;
    return code;
}

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

/// Characters written as \u{hex} in the quoted form: controls, format characters, separators other than the
/// space, surrogates, private use and non-characters.
bool is_unprintable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) {
        return true;
    }
    constexpr std::array<std::pair<char32_t, char32_t>, 17> ranges{{
        {0x061C, 0x061C},
        {0x1680, 0x1680},
        {0x180E, 0x180E},
        {0x2000, 0x200F},
        {0x2028, 0x202F},
        {0x205F, 0x2064},
        {0x2066, 0x206F},
        {0x3000, 0x3000},
        {0xD800, 0xF8FF},
        {0xFDD0, 0xFDEF},
        {0xFEFF, 0xFEFF},
        {0xFFF9, 0xFFFB},
        {0xFFFE, 0xFFFF},
        {0x110BD, 0x110BD},
        {0x1BCA0, 0x1BCA3},
        {0xE0000, 0xE0FFF},
        {0xF0000, 0x10FFFF},
    }};
    for (auto [first, last] : ranges) {
        if (c >= first && c <= last) {
            return true;
        }
    }
    return (c & 0xFFFE) == 0xFFFE;
}

void append_hex(std::string& out, char32_t c) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string hex;
    do {
        hex.insert(hex.begin(), digits[c & 0xF]);
        c >>= 4;
    } while (c != 0);
    out += "\\u{";
    out += hex;
    out += '}';
}

}  // namespace

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_white_space(next_code_point(text, next))) {
            break;
        }
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t at = start;
        if (!is_white_space(next_code_point(text, at)) || at != end) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string quote(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < value.size()) {
        std::size_t start = at;
        char32_t c = next_code_point(value, at);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                if (is_unprintable(c)) {
                    append_hex(out, c);
                } else {
                    out.append(value.substr(start, at - start));
                }
        }
    }
    out += '"';
    return out;
}

std::string quote_optional(std::optional<std::string_view> value) {
    if (!value) {
        return "None";
    }
    return "Some(" + quote(*value) + ")";
}

std::optional<double> parse_float(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size() || (error != std::errc{} && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // The standard reading rounds a text beyond the range of a double to infinity or to zero; strtod does the
        // same and only reports it, and the callers refuse the infinite values themselves.
        std::string copy(text);
        value = std::strtod(copy.c_str(), nullptr);
    }
    return value;
}

std::optional<DecimalFraction> parse_decimal(std::string_view text) {
    text = trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    std::size_t point = text.find('.');
    if (point == std::string_view::npos) {
        auto whole = parse_integer<std::int64_t>(text);
        if (!whole) {
            return std::nullopt;
        }
        return DecimalFraction{*whole, 1};
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
        --point;
    }
    std::string_view integer_digits = text.substr(0, point);
    std::string_view fraction_digits = text.substr(point + 1);
    // After the one sign, only digits: a second sign ("--1.5", "1.-5") makes the text no number.
    for (std::string_view digits : {integer_digits, fraction_digits}) {
        for (char c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
    }
    if (fraction_digits.size() > 18) {
        return std::nullopt;
    }
    std::int64_t denominator = 1;
    for (std::size_t i = 0; i < fraction_digits.size(); ++i) {
        denominator *= 10;
    }
    std::int64_t integer = 0;
    if (!integer_digits.empty()) {
        auto parsed = parse_integer<std::int64_t>(integer_digits);
        if (!parsed) {
            return std::nullopt;
        }
        integer = *parsed;
    }
    std::int64_t fraction = fraction_digits.empty() ? 0 : *parse_integer<std::int64_t>(fraction_digits);
    std::int64_t numerator = 0;
    if (__builtin_mul_overflow(integer, denominator, &numerator) ||
        __builtin_add_overflow(numerator, fraction, &numerator)) {
        return std::nullopt;
    }
    if (negative) {
        numerator = -numerator;
    }
    return DecimalFraction{numerator, denominator};
}

}  // namespace stavel_musicxml::parser
