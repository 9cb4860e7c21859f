#include "stavel/musicxml/parser/text_values.h"

#include <array>

namespace stavel_musicxml::parser {

namespace {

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
