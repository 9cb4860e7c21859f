#include "base/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace base {

namespace number_text_detail {

std::optional<std::uint64_t> parse_magnitude(std::string_view digits, unsigned radix) {
    if (digits.empty() || (radix != 10 && radix != 16)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (radix == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (radix == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (__builtin_mul_overflow(value, radix, &value) || __builtin_add_overflow(value, digit, &value)) {
            return std::nullopt;
        }
    }
    return value;
}

}  // namespace number_text_detail

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool equal_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// Checks the standard float syntax on the unsigned part of a text. It also tells, for a number that turns out
// to lie outside the float range, whether it is too large (its first significant digit stands at or above the
// units place once the exponent is applied) or too small.
struct FloatShape {
    bool valid = false;
    bool at_least_one = false;
};

FloatShape float_shape(std::string_view text) {
    std::size_t at = 0;
    std::size_t integer_digits = 0;
    std::size_t fraction_digits = 0;
    // Decimal position of the first significant digit, relative to the units place (0 for "5", -1 for "0.5").
    std::int64_t lead = 0;
    bool seen_significant = false;
    while (at < text.size() && is_digit(text[at])) {
        if (text[at] != '0' && !seen_significant) {
            seen_significant = true;
            lead = 0;
        } else if (seen_significant) {
            ++lead;
        }
        ++integer_digits;
        ++at;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::int64_t place = 0;
        while (at < text.size() && is_digit(text[at])) {
            --place;
            if (text[at] != '0' && !seen_significant) {
                seen_significant = true;
                lead = place;
            }
            ++fraction_digits;
            ++at;
        }
    }
    if (integer_digits == 0 && fraction_digits == 0) {
        return {};
    }
    std::int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            negative = text[at] == '-';
            ++at;
        }
        if (at == text.size()) {
            return {};
        }
        constexpr std::int64_t exponent_cap = 1'000'000'000;  // far past any float range; avoids overflow
        for (; at < text.size(); ++at) {
            if (!is_digit(text[at])) {
                return {};
            }
            exponent = std::min(exponent * 10 + (text[at] - '0'), exponent_cap);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    if (at != text.size()) {
        return {};
    }
    return {true, seen_significant && lead + exponent >= 0};
}

template <class Float>
std::optional<Float> parse_float_as(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    Float value{};
    if (equal_ignoring_ascii_case(body, "inf") || equal_ignoring_ascii_case(body, "infinity")) {
        value = std::numeric_limits<Float>::infinity();
    } else if (equal_ignoring_ascii_case(body, "nan")) {
        value = std::numeric_limits<Float>::quiet_NaN();
    } else {
        FloatShape shape = float_shape(body);
        if (!shape.valid) {
            return std::nullopt;
        }
        auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
        if (error == std::errc::result_out_of_range) {
            value = shape.at_least_one ? std::numeric_limits<Float>::infinity() : Float{0};
        } else if (error != std::errc{} || end != body.data() + body.size()) {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

// The shortest round-trip digits of a finite, non-zero value, read in place from the library's scientific text
// ("-1.2345e+02") in the caller's buffer: the leading digit is moved onto the point, so that the digits stand
// together, and no allocation is made for them: a document's pages write millions of numbers.
struct DigitsInBuffer {
    bool negative = false;
    std::string_view digits;  // no point, no leading zero
    int exponent = 0;         // of the first digit
};

using ScientificBuffer = std::array<char, 64>;

// A double has at most seventeen shortest digits; they are moved as one block of this size.
constexpr std::size_t kDigitBlock = 24;
// The longest plain text with the block's overrun: a sign, "0." and 323 zeros before the smallest double's digit.
using PlainBuffer = std::array<char, 384>;

template <class Float>
DigitsInBuffer shortest_digits_in(ScientificBuffer& buffer, Float value) {
    char* const end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific).ptr;
    char* first = buffer.data();
    DigitsInBuffer result;
    if (*first == '-') {
        result.negative = true;
        ++first;
    }
    // The exponent closes the text in two or three digits after its sign.
    char* e = end - 1;
    while (*e != 'e') {
        --e;
    }
    if (e - first > 1 && first[1] == '.') {
        first[1] = first[0];
        ++first;
    }
    result.digits = std::string_view(first, static_cast<std::size_t>(e - first));
    int exponent = 0;
    for (const char* digit = e + 2; digit != end; ++digit) {
        exponent = exponent * 10 + (*digit - '0');
    }
    result.exponent = e[1] == '-' ? -exponent : exponent;
    return result;
}

template <class Float>
ShortestDigits shortest_digits_of(Float value) {
    ScientificBuffer buffer;
    const DigitsInBuffer found = shortest_digits_in(buffer, value);
    return {found.negative, std::string(found.digits), found.exponent};
}

// The plain form is built from the shortest round-trip digits. Asking the library for the shortest fixed text
// instead can give the exact binary value's digits when they happen to be one character shorter (1e39 has 39
// exact digits but 40 in "1" and zeros), which reads back but is not the number the value stands for.
template <class Float>
void append_float_text_of(std::string& out, Float value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    ScientificBuffer buffer{};
    const auto [negative, digits, exponent] = shortest_digits_in(buffer, value);
    const long point = exponent + 1;  // digits before the decimal point
    const auto count = static_cast<long>(digits.size());
    // Laid out on the stack and appended in one piece. The digits are copied as one block of a fixed size, which
    // stays inline; what it carries past them lies within both buffers and is covered or left behind.
    PlainBuffer text;
    char* at = text.data();
    if (negative) {
        *at++ = '-';
    }
    const auto put_digits = [&](std::size_t from) { std::memcpy(at, digits.data() + from, kDigitBlock); };
    if (point <= 0) {
        *at++ = '0';
        *at++ = '.';
        at = std::fill_n(at, -point, '0');
        put_digits(0);
        at += count;
    } else if (point >= count) {
        put_digits(0);
        at = std::fill_n(at + count, point - count, '0');
    } else {
        put_digits(0);
        at += point;
        *at++ = '.';
        put_digits(static_cast<std::size_t>(point));
        at += count - point;
    }
    out.append(text.data(), static_cast<std::size_t>(at - text.data()));
}

}  // namespace

ShortestDigits shortest_digits(double value) {
    return shortest_digits_of(value);
}

ShortestDigits shortest_digits(float value) {
    return shortest_digits_of(value);
}

std::optional<double> parse_float(std::string_view text) {
    return parse_float_as<double>(text);
}

std::optional<float> parse_float32(std::string_view text) {
    return parse_float_as<float>(text);
}

std::string float_text(double value) {
    std::string text;
    append_float_text_of(text, value);
    return text;
}

std::string float_text(float value) {
    std::string text;
    append_float_text_of(text, value);
    return text;
}

void append_float_text(std::string& out, double value) {
    append_float_text_of(out, value);
}

void append_float_text(std::string& out, float value) {
    append_float_text_of(out, value);
}

}  // namespace base
