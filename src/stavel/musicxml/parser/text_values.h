// The text forms every element reader shares: trimming, the quoted form of source values in reader notes, and the
// integer, float and exact decimal syntaxes of MusicXML values.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stavel_musicxml::parser {

/// Decodes the UTF-8 character at `at` and moves `at` past it; a stray byte decodes to itself.
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& at);

/// Removes Unicode white space from both ends (child texts are always read this way).
[[nodiscard]] std::string_view trim(std::string_view text);

/// The form a source value takes in a message: between double quotes, with backslash, double quote, tab, carriage
/// return, line feed and NUL escaped, other unprintable characters as \u{hex}, everything else as written.
[[nodiscard]] std::string quote(std::string_view value);

/// None for a missing value, otherwise Some( the quoted value ).
[[nodiscard]] std::string quote_optional(std::optional<std::string_view> value);

/// Decimal integer text: one optional leading "+" (or "-" for signed types), then ASCII digits only, within the
/// range of T. Anything else, an empty text and a sign alone included, gives none.
template <std::integral T>
[[nodiscard]] std::optional<T> parse_integer(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || (std::signed_integral<T> && digits.front() == '-'))) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // The minus sign stays in front of the digits so that the smallest value of T still parses.
    std::string_view number = negative ? text : digits;
    T value{};
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

/// A double in the standard syntax: optional sign, digits with an optional point and fraction, optional exponent;
/// the words for infinity and not-a-number parse too. Surrounding white space fails.
[[nodiscard]] std::optional<double> parse_float(std::string_view text);

/// The exact value of a decimal text as an unreduced fraction (numerator, power-of-ten denominator).
struct DecimalFraction {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
};

/// An exact decimal: trimmed; one optional sign, digits, at most one point, at most 18 fraction digits, no exponent.
[[nodiscard]] std::optional<DecimalFraction> parse_decimal(std::string_view text);

}  // namespace stavel_musicxml::parser
