// Exact rational time: every offset, duration, measure length and alteration of the score is a fraction, never a
// float. Arithmetic never fails: a result too large for 64 bits saturates to the nearest representable magnitude.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace stavel_model::ratio {

/// A fraction in normal form: the denominator lies in 1 ..= 2^63 - 1, the numerator in -(2^63 - 1) ..= 2^63 - 1
/// and carries the sign, zero is exactly 0/1, and the two share no factor (a numerator whose magnitude had to be
/// clamped is not reduced again). Every operation below yields this form; the fields are open so that a score built
/// elsewhere can hold any pair, which validation then reports.
struct Ratio {
    std::int64_t num = 0;
    std::int64_t den = 1;

    /// 0/1.
    constexpr Ratio() = default;

    /// The normal form of num/den. A zero numerator or a zero denominator gives 0/1; this never fails.
    constexpr Ratio(std::int64_t numerator, std::int64_t denominator);

    /// Field equality, which is equality of value for normal forms.
    friend constexpr bool operator==(const Ratio&, const Ratio&) = default;

    /// Order by value: cross products formed exactly in 128 bits (valid because denominators are positive).
    friend constexpr std::strong_ordering operator<=>(const Ratio& a, const Ratio& b);
};

/// Exact sum, difference and product, saturating when the reduced result does not fit in 64 bits.
[[nodiscard]] constexpr Ratio operator+(const Ratio& a, const Ratio& b);
[[nodiscard]] constexpr Ratio operator-(const Ratio& a, const Ratio& b);
[[nodiscard]] constexpr Ratio operator*(const Ratio& a, const Ratio& b);

/// "3/8", "-1/4", "0/1".
[[nodiscard]] std::string to_string(const Ratio& value);

/// "Ratio { num: 3, den: 8 }".
[[nodiscard]] std::string debug_text_of(const Ratio& value);

namespace detail {

__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

inline constexpr std::int64_t kLargest = INT64_MAX;

constexpr std::uint64_t gcd64(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        std::uint64_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

constexpr UInt128 gcd128(UInt128 a, UInt128 b) {
    while (b != 0) {
        UInt128 rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

constexpr std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

constexpr UInt128 magnitude(Int128 value) {
    return value < 0 ? UInt128{0} - static_cast<UInt128>(value) : static_cast<UInt128>(value);
}

/// Reduces an exact 128-bit fraction (denominator positive) and saturates it into a Ratio.
constexpr Ratio from_wide(Int128 numerator, Int128 denominator) {
    if (numerator == 0 || denominator == 0) {
        return Ratio{};
    }
    const Int128 common = static_cast<Int128>(gcd128(magnitude(numerator), magnitude(denominator)));
    Int128 n = numerator / common;
    Int128 d = denominator / common;
    if (n > kLargest || n < -kLargest - 1) {
        n = numerator > 0 ? kLargest : -kLargest - 1;
    }
    if (d > kLargest || d < -kLargest - 1) {
        d = kLargest;
    }
    return Ratio(static_cast<std::int64_t>(n), static_cast<std::int64_t>(d));
}

}  // namespace detail

constexpr Ratio::Ratio(std::int64_t numerator, std::int64_t denominator) {
    if (numerator == 0 || denominator == 0) {
        return;
    }
    const bool negative = (numerator < 0) != (denominator < 0);
    const std::uint64_t n_magnitude = detail::magnitude(numerator);
    const std::uint64_t d_magnitude = detail::magnitude(denominator);
    const std::uint64_t common = detail::gcd64(n_magnitude, d_magnitude);
    constexpr auto largest = static_cast<std::uint64_t>(detail::kLargest);
    const std::uint64_t n = n_magnitude / common > largest ? largest : n_magnitude / common;
    const std::uint64_t d = d_magnitude / common > largest ? largest : d_magnitude / common;
    num = negative ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
    den = static_cast<std::int64_t>(d);
}

constexpr std::strong_ordering operator<=>(const Ratio& a, const Ratio& b) {
    const detail::Int128 left = detail::Int128{a.num} * b.den;
    const detail::Int128 right = detail::Int128{b.num} * a.den;
    return left <=> right;
}

constexpr Ratio operator+(const Ratio& a, const Ratio& b) {
    return detail::from_wide(detail::Int128{a.num} * b.den + detail::Int128{b.num} * a.den,
                             detail::Int128{a.den} * b.den);
}

constexpr Ratio operator-(const Ratio& a, const Ratio& b) {
    return detail::from_wide(detail::Int128{a.num} * b.den - detail::Int128{b.num} * a.den,
                             detail::Int128{a.den} * b.den);
}

constexpr Ratio operator*(const Ratio& a, const Ratio& b) {
    return detail::from_wide(detail::Int128{a.num} * b.num, detail::Int128{a.den} * b.den);
}

}  // namespace stavel_model::ratio
