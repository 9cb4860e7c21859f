/*
 * Does exact arithmetic on non-negative fractions by working in 128 bits and narrowing to 32-bit
 * parts only at the end. Sums and products build an unreduced numerator and denominator, and one
 * shared reduction step divides out the common divisor and tests whether the parts fit. Callers
 * then get either no value or the saturated fraction, depending on the entry point they use.
 */
#include "orvik/model/fraction.h"

namespace orvik_core::model {

// Euclid's algorithm. If a is smaller than b, the first round merely swaps them; 12 and 32 leave
// 4.
UInt128 gcd128(UInt128 a, UInt128 b) {
    while (b != 0) {
        const UInt128 rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

std::optional<Fraction> Fraction::reduced(UInt128 numerator, UInt128 denominator) {
    if (denominator == 0) {
        denominator = 1;
    }
    if (numerator == 0) {
        return Fraction{0, 1};
    }
    // Both values are above zero here, so the divisor is at least 1.
    const UInt128 divisor = gcd128(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
    // Tested after the division, so a large unreduced pair such as 2^33/2^34 still yields 1/2.
    if (numerator > saturated || denominator > saturated) {
        return std::nullopt;
    }
    return Fraction{static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(denominator)};
}

Fraction Fraction::reduced_or_saturated(UInt128 numerator, UInt128 denominator) {
    return reduced(numerator, denominator).value_or(Fraction{saturated, 1});
}

Fraction saturating_sum(Fraction a, Fraction b) {
    UInt128 denominator = UInt128{a.denominator} * b.denominator;
    if (denominator < 2) {
        denominator = 1;
    }
    // Each product can take 64 bits and their sum 65, hence the wide type. 1/4 + 1/8 gives 12/32,
    // reduced to 3/8.
    const UInt128 numerator = UInt128{a.numerator} * b.denominator + UInt128{b.numerator} * a.denominator;
    return Fraction::reduced_or_saturated(numerator, denominator);
}

std::optional<Fraction> checked_product(Fraction a, Fraction b) {
    return Fraction::reduced(UInt128{a.numerator} * b.numerator, UInt128{a.denominator} * b.denominator);
}

Fraction Fraction::dotted(Fraction base, std::uint32_t dots) {
    if (dots == 0) {
        return base;
    }
    Fraction total = base;
    std::uint32_t addend_numerator = base.numerator;
    std::uint32_t addend_denominator = base.denominator;
    // A dot count comes from a file; past this many dots the addend is far below any representable step.
    constexpr std::uint32_t most_dots_counted = 4096;
    const std::uint32_t counted = dots < most_dots_counted ? dots : most_dots_counted;
    // For 1/4 with two dots the addends are 1/8 and 1/16, and the total goes to 3/8 and then 7/16.
    for (std::uint32_t dot = 0; dot < counted; ++dot) {
        // Each dot adds half of what the previous one added.
        std::uint32_t doubled = (addend_denominator & 0x80000000U) != 0 ? saturated : addend_denominator * 2;
        if (doubled == 0) {
            doubled = 1;
        }
        // Reducing the addend keeps its denominator small, which delays the point where doubling
        // would pass 32 bits.
        const auto common = static_cast<std::uint32_t>(gcd128(addend_numerator, doubled));
        if (common > 1) {
            addend_numerator /= common;
            doubled /= common;
        }
        addend_denominator = doubled;
        total = saturating_sum(total, Fraction{addend_numerator, addend_denominator});
        if (addend_numerator == 0 || total == Fraction{saturated, 1}) {
            break;  // every further dot adds nothing, or the total stays saturated
        }
    }
    return total;
}

}  // namespace orvik_core::model
