// Exact durations and times of the notation model: non-negative fractions of a whole note with 32-bit parts.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace orvik_core::model {

__extension__ using UInt128 = unsigned __int128;

/// A fraction of a whole note (a quarter note is 1/4). Producers store it reduced with a denominator above 0;
/// `==` compares the stored parts, `<=>` compares values by cross-multiplication.
struct Fraction {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;

    static constexpr std::uint32_t saturated = 4294967295U;

    /// n/d reduced, a denominator of 0 read as 1 and 0/d as 0/1; none when a reduced part passes 32 bits.
    [[nodiscard]] static std::optional<Fraction> reduced(UInt128 numerator, UInt128 denominator);

    /// n/d reduced, or 4294967295/1 when it does not fit.
    [[nodiscard]] static Fraction reduced_or_saturated(UInt128 numerator, UInt128 denominator);

    /// The length of a note of length `base` with `dots` dots: 3/2 of it for one dot, 7/4 for two. Zero dots give
    /// the base unchanged, even unreduced. At most 4096 dots are counted.
    [[nodiscard]] static Fraction dotted(Fraction base, std::uint32_t dots);

    [[nodiscard]] constexpr bool is_zero() const { return numerator == 0; }

    bool operator==(const Fraction&) const = default;
    friend std::weak_ordering operator<=>(Fraction a, Fraction b) {
        const std::uint64_t left = std::uint64_t{a.numerator} * b.denominator;
        const std::uint64_t right = std::uint64_t{b.numerator} * a.denominator;
        return left <=> right;
    }
};

/// The exact sum, reduced; 4294967295/1 when a reduced part does not fit (saturation, not an error).
[[nodiscard]] Fraction saturating_sum(Fraction a, Fraction b);

/// The exact product, reduced (a denominator of 0 read as 1); none when a reduced part does not fit.
[[nodiscard]] std::optional<Fraction> checked_product(Fraction a, Fraction b);

/// The greatest common divisor; gcd(0, 0) is 0.
[[nodiscard]] UInt128 gcd128(UInt128 a, UInt128 b);

}  // namespace orvik_core::model
