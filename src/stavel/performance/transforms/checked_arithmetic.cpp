/*
 * Adds, subtracts, multiplies and divides fractions in 128-bit integers and passes the raw
 * numerator and denominator to one helper, which reduces them and gives up if the result does not
 * fit 64 bits. An empty optional therefore means failure and is distinct from a zero result. The
 * interpolation chains these operations and stops at the first that fails, while the keyed offset
 * tries coarser grids before it gives up.
 */
#include "stavel/performance/transforms/checked_arithmetic.h"

#include <algorithm>
#include <limits>

namespace stavel_performance::transforms {

namespace {

__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

// Shifted as unsigned, because the bit for 2^127 is the sign bit of the signed type.
constexpr Int128 kInt128Min = static_cast<Int128>(static_cast<UInt128>(1) << 127);

using stavel_model::ratio::detail::gcd128;
using stavel_model::ratio::detail::magnitude;

/// n / d in lowest terms with a positive denominator, if both then fit.
Checked normalized(Int128 n, Int128 d) {
    if (d == 0) {
        return std::nullopt;
    }
    if (n == 0) {
        return Ratio();
    }
    if (d < 0) {
        // The smallest 128-bit value has no positive counterpart, so negating it would overflow.
        if (n == kInt128Min || d == kInt128Min) {
            return std::nullopt;
        }
        n = -n;
        d = -d;
    }
    // The divisor is at most d, which is positive here, so it fits back into the signed type.
    // Example: 6/-8 becomes -6/8, the divisor is 2 and the result is -3/4.
    const UInt128 divisor = gcd128(magnitude(n), static_cast<UInt128>(d));
    n /= static_cast<Int128>(divisor);
    d /= static_cast<Int128>(divisor);
    constexpr Int128 kLargest = std::numeric_limits<std::int64_t>::max();
    if (n > kLargest || n < -kLargest - 1 || d > kLargest) {
        return std::nullopt;
    }
    Ratio result;
    result.num = static_cast<std::int64_t>(n);
    result.den = static_cast<std::int64_t>(d);
    return result;
}

Int128 wide(std::int64_t value) {
    return value;
}

}  // namespace

Checked checked_add(Ratio a, Ratio b) {
    Int128 n = 0;
    // Each product is at most 2^126 in magnitude and fits, but two products of 2^126 add up to
    // 2^127, which does not.
    if (__builtin_add_overflow(wide(a.num) * wide(b.den), wide(b.num) * wide(a.den), &n)) {
        return std::nullopt;
    }
    return normalized(n, wide(a.den) * wide(b.den));
}

Checked checked_sub(Ratio a, Ratio b) {
    Int128 n = 0;
    if (__builtin_sub_overflow(wide(a.num) * wide(b.den), wide(b.num) * wide(a.den), &n)) {
        return std::nullopt;
    }
    return normalized(n, wide(a.den) * wide(b.den));
}

Checked checked_mul(Ratio a, Ratio b) {
    return normalized(wide(a.num) * wide(b.num), wide(a.den) * wide(b.den));
}

Checked checked_div(Ratio a, Ratio b) {
    if (b.num == 0 || a.den == 0) {
        return std::nullopt;
    }
    // A negative divisor makes the denominator negative and normalized moves the sign: 1/2 by -3/4
    // gives 4/-6, then -2/3.
    return normalized(wide(a.num) * wide(b.den), wide(a.den) * wide(b.num));
}

// The fraction is not clamped, so one outside 0 to 1 lands outside start and end. An intermediate
// value that does not fit gives nothing, even if the final sum would fit.
Checked checked_lerp(Ratio start, Ratio end, Ratio fraction) {
    const Checked span = checked_sub(end, start);
    if (!span) {
        return std::nullopt;
    }
    const Checked step = checked_mul(*span, fraction);
    if (!step) {
        return std::nullopt;
    }
    return checked_add(start, *step);
}

std::optional<std::int64_t> floor_of(Ratio value) {
    if (value.den <= 0) {
        return std::nullopt;
    }
    const std::int64_t quotient = value.num / value.den;
    // Division cuts towards zero, so a negative remainder means the quotient lies one too high:
    // -7/2 gives -3 remainder -1, hence -4.
    if (value.num % value.den < 0) {
        if (quotient == std::numeric_limits<std::int64_t>::min()) {
            return std::nullopt;
        }
        return quotient - 1;
    }
    return quotient;
}

Checked scaled_keyed_offset(Ratio sample, Ratio amplitude) {
    if (sample.den <= 0 || amplitude.den == 0) {
        return std::nullopt;
    }
    constexpr std::int64_t kFinestGrid = std::int64_t{1} << 20;
    std::int64_t k = std::numeric_limits<std::int64_t>::max() / amplitude.den;
    k = std::clamp<std::int64_t>(k, 1, kFinestGrid);
    while (true) {
        Int128 scaled = 0;
        Int128 grid = 0;
        const bool product_fits = !__builtin_mul_overflow(wide(sample.num) * wide(amplitude.num), wide(k), &scaled);
        const bool grid_fits = !__builtin_mul_overflow(wide(amplitude.den), wide(k), &grid) &&
                               grid <= std::numeric_limits<std::int64_t>::max() &&
                               grid >= std::numeric_limits<std::int64_t>::min() && grid != 0;
        if (product_fits && grid_fits) {
            // Cutting towards zero keeps the offset from exceeding sample x amplitude in size.
            // Example: 1/3 x 1/10 with k = 1048576 gives 349525 steps of 1/10485760, just under
            // 1/30.
            const Int128 steps = scaled / wide(sample.den);
            if (steps == 0) {
                return Ratio();
            }
            if (const Checked offset = normalized(steps, grid)) {
                return offset;
            }
        }
        if (k == 1) {
            return std::nullopt;
        }
        k /= 2;
    }
}

PerformanceDiagnostic transform_diagnostic(std::string_view family, std::string_view code, std::uint8_t code_tag,
                                           const stavel_model::identity::SourceId& source) {
    return {diagnostic::Transform{family, code}, DiagnosticCode::plain(code_tag), source, 1,
            diagnostic_stage::kTransforms};
}

void emit_diagnostic(plan::DiagnosticCollector& collector, std::vector<PerformanceDiagnostic>& kept,
                     PerformanceDiagnostic diagnostic) {
    // Must come before the move below, which gives up the diagnostic's contents.
    collector.offer(diagnostic);
    kept.push_back(std::move(diagnostic));
}

}  // namespace stavel_performance::transforms
