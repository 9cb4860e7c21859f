// Sums and differences of times as the writer forms them: exact, reduced, never negative, and saturating at
// 4294967295/1 instead of failing.
#pragma once

#include "orvik/model/fraction.h"

namespace orvik_core::musicxml {

[[nodiscard]] inline model::Fraction fraction_sum(model::Fraction a, model::Fraction b) {
    return model::saturating_sum(a, b);
}

/// a - b, or 0/1 when b is the larger.
[[nodiscard]] inline model::Fraction fraction_difference(model::Fraction a, model::Fraction b) {
    const model::UInt128 left = model::UInt128{a.numerator} * (b.denominator == 0 ? 1 : b.denominator);
    const model::UInt128 right = model::UInt128{b.numerator} * (a.denominator == 0 ? 1 : a.denominator);
    if (left <= right) {
        return model::Fraction{0, 1};
    }
    const model::UInt128 denominator =
        model::UInt128{a.denominator == 0 ? 1U : a.denominator} * (b.denominator == 0 ? 1U : b.denominator);
    return model::Fraction::reduced_or_saturated(left - right, denominator);
}

/// The same stored numerator and denominator.
[[nodiscard]] inline bool same_fraction(model::Fraction a, model::Fraction b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

}  // namespace orvik_core::musicxml
