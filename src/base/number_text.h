// Numbers written as text and read back: whole-text parsing with exact widths, and the shortest float text.
// Nothing here depends on the locale.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

namespace number_text_detail {
std::optional<std::uint64_t> parse_magnitude(std::string_view digits, unsigned radix);
}

/// The whole text as an integer of type T: one optional "+" (or "-" when T is signed), then one or more digits of
/// the radix (10 or 16; hexadecimal digits in either case) and nothing else, within the range of T. Empty text, a
/// sign alone, any other character (white space included) and a value outside T give none.
template <std::integral T>
[[nodiscard]] std::optional<T> parse_integer(std::string_view text, unsigned radix = 10) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (std::signed_integral<T> && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto magnitude = number_text_detail::parse_magnitude(text, radix);
    if (!magnitude) {
        return std::nullopt;
    }
    if constexpr (std::signed_integral<T>) {
        using Unsigned = std::make_unsigned_t<T>;
        constexpr auto largest = static_cast<std::uint64_t>(static_cast<Unsigned>(~Unsigned{0}) >> 1);
        if (*magnitude > largest + (negative ? 1 : 0)) {
            return std::nullopt;
        }
        // Two's complement negation of the magnitude reaches the smallest value without overflow.
        auto bits = static_cast<Unsigned>(*magnitude);
        return static_cast<T>(negative ? static_cast<Unsigned>(Unsigned{0} - bits) : bits);
    } else {
        if (*magnitude > static_cast<std::uint64_t>(static_cast<T>(~T{0}))) {
            return std::nullopt;
        }
        return static_cast<T>(*magnitude);
    }
}

/// The whole text as a 64-bit float in the standard syntax: an optional sign, digits with an optional point and
/// fraction (at least one digit on either side), an optional exponent ("e" or "E", optional sign, digits); or
/// the words "inf", "infinity" and "nan" in any case after an optional sign. The value is correctly rounded;
/// a magnitude beyond the float range gives infinity and one below it gives zero. Anything else (white space,
/// "0x" forms, a lone point) gives none.
[[nodiscard]] std::optional<double> parse_float(std::string_view text);
/// The same syntax read as a 32-bit float.
[[nodiscard]] std::optional<float> parse_float32(std::string_view text);

/// The shortest round-trip digits of a finite, non-zero value: value = 0.DIGITS x 10^(exponent + 1), sign aside.
struct ShortestDigits {
    bool negative = false;
    std::string digits;  // no point, no leading zero
    int exponent = 0;    // of the first digit
};
[[nodiscard]] ShortestDigits shortest_digits(double value);
[[nodiscard]] ShortestDigits shortest_digits(float value);

/// The shortest plain decimal text that reads back as the same value: no exponent, no trailing zeros, no point
/// for whole numbers, a minus sign for negative values; zero of either sign is "0" (1.5 gives "1.5", 2.0 gives
/// "2", 1e-7 gives "0.0000001", 1e21 gives a 1 and 21 zeros). Infinities are "inf" and "-inf", not-a-number "NaN".
[[nodiscard]] std::string float_text(double value);
/// The same for a 32-bit float, shortest among the texts that read back as that 32-bit value.
[[nodiscard]] std::string float_text(float value);
/// The same texts appended to `out`, allocating nothing but what `out` needs to grow.
void append_float_text(std::string& out, double value);
void append_float_text(std::string& out, float value);

}  // namespace base
