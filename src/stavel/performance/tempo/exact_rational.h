// An exact number of nanoseconds: performance time stays a fraction until it is stored or handed out.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "stavel/performance/tempo/tempo_map_error.h"

namespace stavel_performance::tempo {

__extension__ using Int128 = __int128;

/// Reduced, denominator above 0, zero as 0/1.
struct ExactRational {
    Int128 numerator = 0;
    Int128 denominator = 1;

    /// Whole nanoseconds, halves rounded up. Fails for a negative time and for one of 2^64 ns or more.
    [[nodiscard]] base::Result<std::uint64_t, TempoMapError> rounded_ns() const;

    /// The sum, as `exact_sum` forms it under the quantity "expression pause performance end".
    [[nodiscard]] base::Result<ExactRational, TempoMapError> add(const ExactRational& other) const;

    friend constexpr bool operator==(const ExactRational&, const ExactRational&) = default;
};

/// The one sum of performance times that the tempo map's construction, its queries and plan validation share.
/// Exact while the reduced sum fits in 128 bits; where it would not (many unrelated tempi multiply the
/// denominators), both times are rounded to whole nanoseconds first and those are added, so that a score is never
/// refused for the length of its tempo list. Fails only when even the whole nanoseconds do not fit; the error names
/// `quantity`.
[[nodiscard]] base::Result<ExactRational, TempoMapError> exact_sum(const ExactRational& a, const ExactRational& b,
                                                                   std::string_view quantity);

}  // namespace stavel_performance::tempo
