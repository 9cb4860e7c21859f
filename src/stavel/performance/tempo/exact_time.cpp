/*
 * Does the clock's fraction arithmetic in signed 128-bit integers, where an operation that would
 * leave the range ends in an error or a fallback. Spans become nanoseconds in `duration_ns`, are
 * added to a segment's start by `exact_sum`, and become whole numbers in `rounded_ns`. Since
 * `exact_sum` may fall back to rounded terms, the order in which times are added can affect the
 * result, so code that must agree has to add in the same order. Differences of positions do not
 * take that fallback.
 */
#include "stavel/performance/tempo/exact_time.h"

#include <limits>

namespace stavel_performance::tempo {
namespace {

__extension__ using UInt128 = unsigned __int128;

constexpr Int128 kInt128Max = static_cast<Int128>(~UInt128{0} >> 1);

constexpr std::string_view kNonPositiveInterval = "non-positive tempo integration interval";
constexpr std::string_view kDurationIntegration = "tempo duration integration";

using stavel_model::ratio::detail::gcd128;
using stavel_model::ratio::detail::magnitude;

/// gcd of two magnitudes as a signed value; 1 when both are 0. Magnitudes here never exceed the signed range
/// except for the smallest value, whose gcd with anything but itself is a power of two that fits.
Int128 gcd_of(Int128 a, Int128 b) {
    const UInt128 common = gcd128(magnitude(a), magnitude(b));
    // Returning 1 in these cases keeps the callers' divisions defined and leaves their values
    // unchanged.
    return common == 0 || common > static_cast<UInt128>(kInt128Max) ? Int128{1} : static_cast<Int128>(common);
}

TempoMapError overflow(std::string_view quantity) {
    return tempo_error::Overflow{quantity};
}

// Expects a positive denominator, since the sign is not moved. One form per value, 6/4 as 3/2 and
// 0/7 as 0/1, lets the memberwise `==` compare by value.
ExactRational reduced(Int128 numerator, Int128 denominator) {
    if (numerator == 0) {
        return {};
    }
    const Int128 common = gcd_of(numerator, denominator);
    return {numerator / common, denominator / common};
}

/// The exact reduced sum, or none when a product or the sum leaves the signed 128-bit range.
std::optional<ExactRational> exact_sum_within_range(const ExactRational& a, const ExactRational& b) {
    // Scaling to the least common denominator keeps the products small: for 1/6 + 1/4 the gcd is
    // 2, the scales are 2 and 3, and the result is 5/12.
    const Int128 common = gcd_of(a.denominator, b.denominator);
    const Int128 a_scale = b.denominator / common;
    const Int128 b_scale = a.denominator / common;
    Int128 left = 0;
    Int128 right = 0;
    Int128 numerator = 0;
    Int128 denominator = 0;
    if (__builtin_mul_overflow(a.numerator, a_scale, &left) || __builtin_mul_overflow(b.numerator, b_scale, &right) ||
        __builtin_add_overflow(left, right, &numerator) ||
        __builtin_mul_overflow(a.denominator, a_scale, &denominator) || denominator <= 0) {
        return std::nullopt;
    }
    return reduced(numerator, denominator);
}

/// The nearest whole number, halves up: floor(n / d + 1/2), for a positive denominator.
Int128 nearest_whole(const ExactRational& value) {
    Int128 quotient = value.numerator / value.denominator;
    Int128 remainder = value.numerator % value.denominator;
    // Division truncates toward zero, so a negative value is moved to its floor first: -7/2 gives
    // -3 remainder -1, then -4 remainder 1, and the half rounds up to -3.
    if (remainder < 0) {
        quotient -= 1;
        remainder += value.denominator;
    }
    // Subtracting instead of doubling the remainder cannot overflow.
    if (remainder >= value.denominator - remainder) {
        quotient += 1;
    }
    return quotient;
}

}  // namespace

TempoResult<ExactRational> exact_sum(const ExactRational& a, const ExactRational& b, std::string_view quantity) {
    // Checked first, as the rounding below divides by both denominators.
    if (a.denominator <= 0 || b.denominator <= 0) {
        return base::fail(overflow(quantity));
    }
    if (auto sum = exact_sum_within_range(a, b)) {
        return *sum;
    }
    // The denominators of many unrelated tempi multiply beyond 128 bits; whole nanoseconds keep the clock going.
    Int128 whole = 0;
    if (__builtin_add_overflow(nearest_whole(a), nearest_whole(b), &whole)) {
        return base::fail(overflow(quantity));
    }
    return ExactRational{whole, 1};
}

TempoResult<std::uint64_t> ExactRational::rounded_ns() const {
    if (numerator < 0) {
        return base::fail(overflow("negative performance boundary"));
    }
    if (denominator <= 0) {
        return base::fail(overflow("performance boundary conversion"));
    }
    Int128 quotient = numerator / denominator;
    const Int128 remainder = numerator - quotient * denominator;
    // Halves go up: 7/2 gives 4, while 10/3 gives 3.
    if (remainder >= denominator - remainder && __builtin_add_overflow(quotient, Int128{1}, &quotient)) {
        return base::fail(overflow("performance boundary rounding"));
    }
    // Tested after rounding, so a value just under 2^64 that rounds up to it is refused too.
    if (quotient > static_cast<Int128>(std::numeric_limits<std::uint64_t>::max())) {
        return base::fail(overflow("performance boundary conversion"));
    }
    return static_cast<std::uint64_t>(quotient);
}

TempoResult<ExactRational> ExactRational::add(const ExactRational& other) const {
    return exact_sum(*this, other, "expression pause performance end");
}

TempoResult<ExactRational> duration_ns(Ratio delta, Ratio tempo) {
    if (delta.num < 1 || tempo.num < 1) {
        return base::fail(overflow(kNonPositiveInterval));
    }
    if (delta.den < 1 || tempo.den < 0) {
        return base::fail(overflow(kDurationIntegration));
    }
    // Every numerator factor is reduced against every denominator factor first, so no intermediate is larger than
    // the reduced result: delta.num * tempo.den * 60e9 / (delta.den * tempo.num).
    Int128 delta_num = delta.num;
    Int128 delta_den = delta.den;
    Int128 tempo_num = tempo.num;
    Int128 tempo_den = tempo.den;
    Int128 minute = kNanosecondsPerMinute;
    // For 4 quarter notes at 120, cancelling turns 4/120 into 1/30 and then 60e9/30 into 2e9,
    // giving 2,000,000,000 ns.
    const auto cancel = [](Int128& up, Int128& down) {
        const Int128 common = gcd_of(up, down);
        up /= common;
        down /= common;
    };
    cancel(delta_num, delta_den);
    cancel(delta_num, tempo_num);
    cancel(tempo_den, delta_den);
    cancel(minute, delta_den);
    cancel(minute, tempo_num);
    Int128 numerator = 0;
    Int128 denominator = 0;
    if (__builtin_mul_overflow(delta_num, tempo_den, &numerator) ||
        __builtin_mul_overflow(numerator, minute, &numerator) ||
        __builtin_mul_overflow(delta_den, tempo_num, &denominator) || denominator == 0) {
        return base::fail(overflow(kDurationIntegration));
    }
    // Removes whatever is still shared, such as a factor common to the two terms of an unreduced
    // tempo.
    return reduced(numerator, denominator);
}

TempoResult<Ratio> checked_ratio_sub(Ratio lhs, Ratio rhs, std::string_view quantity) {
    if (lhs.den < 1 || rhs.den < 1) {
        return base::fail(overflow(quantity));
    }
    const ExactRational left = reduced(lhs.num, lhs.den);
    const ExactRational right = reduced(rhs.num, rhs.den);
    // `exact_sum` would not do here: its fallback rounds to whole units, which are quarter notes
    // in this case. 5/2 - 1/3 gives 13/6.
    const auto difference = exact_sum_within_range(left, {-right.numerator, right.denominator});
    if (!difference) {
        return base::fail(overflow(quantity));
    }
    constexpr Int128 kLargest = std::numeric_limits<std::int64_t>::max();
    constexpr Int128 kSmallest = std::numeric_limits<std::int64_t>::min();
    // The denominator is positive, so only its upper bound needs a test.
    if (difference->numerator > kLargest || difference->numerator < kSmallest || difference->denominator > kLargest) {
        return base::fail(tempo_error::InversePositionUnrepresentable{});
    }
    Ratio result;
    result.num = static_cast<std::int64_t>(difference->numerator);
    result.den = static_cast<std::int64_t>(difference->denominator);
    return result;
}

TempoResult<ExactRational> exact_time_at(const SegmentData& segment, Ratio qstamp) {
    // A qstamp at the segment's start fails, since `duration_ns` refuses a zero length; a caller
    // must use the stored start time there. The segment's end is not checked, which lets the
    // excluded end be timed too. From 2,000,000,000 ns at qstamp 4 and tempo 60, qstamp 5 falls at
    // 3,000,000,000.
    const Ratio delta = TRY(checked_ratio_sub(qstamp, segment.start_qstamp, "tempo span qstamp delta"));
    const ExactRational span = TRY(duration_ns(delta, segment.tempo));
    return exact_sum(segment.start_time, span, "absolute tempo integration");
}

TempoResult<ExactRational> mapping_time_at(const SegmentData& segment, Ratio qstamp, const ExactRational& offset) {
    const ExactRational base =
        qstamp == segment.start_qstamp ? segment.start_time : TRY(exact_time_at(segment, qstamp));
    return exact_sum(base, offset, "expression pause segment boundary");
}

}  // namespace stavel_performance::tempo
