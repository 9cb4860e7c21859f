/*
 * Renders strings, optional strings, floats and record fields as readable debug text. Strings are
 * walked one code point at a time, and whatever would be invisible or ambiguous on screen becomes
 * an escape. Floats always show a decimal point or an exponent unless they are NaN or infinite, so
 * they cannot be taken for integers. Records are built by appending fields to a shared text.
 */
#include "base/debug_text.h"

#include <unicode/uchar.h>
#include <utf8proc.h>

#include <charconv>
#include <cmath>

#include "base/number_text.h"
#include "base/utf8.h"

namespace base {

bool is_unprintable(char32_t c) {
    // Settles ASCII without a table lookup, which also keeps the ordinary space printable although
    // its category, ZS, is rejected below. 0x7F falls through and is caught as a control
    // character.
    if (c < 0x7F) {
        return c < 0x20;
    }
    if (c > 0x10FFFF) {
        return true;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_ZS:
            return true;
        default:
            break;
    }
    // Combining marks such as U+0301 would merge with the character before them, an opening quote
    // for instance, so they count as unprintable.
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0;
}

namespace {

void append_hex_escape(std::string& out, char32_t c) {
    char digits[8];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(c), 16);
    out += "\\u{";
    out.append(digits, end);
    out += '}';
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        Utf8Step step = decode_utf8(text, at);
        switch (step.code_point) {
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
                // Malformed input is escaped using the code point the decoder reports; only valid,
                // printable characters are copied as their original bytes.
                if (!step.valid || is_unprintable(step.code_point)) {
                    append_hex_escape(out, step.code_point);
                } else {
                    out.append(text.substr(at, step.length));
                }
        }
        at += step.length;
    }
    out += '"';
    return out;
}

// The quotes keep an empty string, Some(""), distinct from an absent one, None.
std::string quoted_optional(std::optional<std::string_view> text) {
    return text ? "Some(" + quoted(*text) + ")" : std::string("None");
}

namespace {

template <class Float>
std::string debug_float_of(Float value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[400];
    Float magnitude = std::fabs(value);
    // Zero is excluded because it lies below the lower bound yet should print as 0.0 or -0.0.
    if (magnitude != 0 && (magnitude < Float(1e-4) || magnitude >= Float(1e16))) {
        // Scientific form without a plus sign or leading zeros in the exponent: 1e-7, 1.5e16.
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        std::string text(buffer, end);
        std::size_t e = text.find('e');
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        bool negative = exponent.front() == '-';
        // The library writes exponents such as "+16" and "-07". Skipping signs and zeros leaves
        // "16" and "7", and a minus sign is put back below.
        std::size_t first_digit = exponent.find_first_not_of("+-0");
        exponent = first_digit == std::string::npos ? "0" : exponent.substr(first_digit);
        return mantissa + "e" + (negative ? "-" : "") + exponent;
    }
    std::string text = value == 0 ? (std::signbit(value) ? "-0" : "0") : float_text(value);
    // Whole values gain a fraction: "3" becomes "3.0".
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace

std::string debug_float(double value) {
    return debug_float_of(value);
}

// Kept apart from the double overload so that digits are chosen for float precision: 1e-5f prints
// as 1e-5, while widening it first would expose extra digits.
std::string debug_float(float value) {
    return debug_float_of(value);
}

DebugRecord& DebugRecord::field_text(std::string_view name, std::string_view value_text) {
    // The first field opens the brace and later ones add a comma: x then y appends " { x: 1, y:
    // 2". The closing brace is not written here, and the value text goes in unescaped.
    text_ += has_fields_ ? ", " : " { ";
    text_ += name;
    text_ += ": ";
    text_ += value_text;
    has_fields_ = true;
    return *this;
}

}  // namespace base
