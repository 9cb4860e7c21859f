/*
 * Reads decimal text into an integer numerator over a power of ten, without passing through
 * floating point, and returns no value rather than a rounded or wrapped one.
 */
#include "stavel/musicxml/parser/text_values.h"

namespace stavel_musicxml::parser {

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
        // Removing the sign shifts the text by one, so the position of the point must follow.
        // "-1.25" becomes "1.25" with the point at 1, and ends as -125/100.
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
    // 10 to the 18th is the largest power of ten that fits in int64_t.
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
    // The sign is applied last because in "-0.5" the integer part is 0 and could not carry it.
    if (negative) {
        numerator = -numerator;
    }
    return DecimalFraction{numerator, denominator};
}

}  // namespace stavel_musicxml::parser
