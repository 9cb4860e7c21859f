// An exact number of nanoseconds: performance time stays a fraction until it is stored or handed out.
#pragma once

namespace stavel_performance::tempo {

__extension__ using Int128 = __int128;

/// Reduced, denominator above 0, zero as 0/1.
struct ExactRational {
    Int128 numerator = 0;
    Int128 denominator = 1;

    friend constexpr bool operator==(const ExactRational&, const ExactRational&) = default;
};

}  // namespace stavel_performance::tempo
