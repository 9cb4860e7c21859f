// Integer arithmetic and conversions that cannot overflow silently: checked forms answer none, saturating forms
// stop at the bounds of the type. Also the total order of floats, for sorting values that may be NaN.
#pragma once

#include <cmath>
#include <compare>
#include <concepts>
#include <limits>
#include <optional>
#include <utility>

namespace base {

template <std::integral T>
[[nodiscard]] constexpr std::optional<T> checked_add(T a, T b) {
    T result{};
    if (__builtin_add_overflow(a, b, &result)) {
        return std::nullopt;
    }
    return result;
}

template <std::integral T>
[[nodiscard]] constexpr std::optional<T> checked_sub(T a, T b) {
    T result{};
    if (__builtin_sub_overflow(a, b, &result)) {
        return std::nullopt;
    }
    return result;
}

template <std::integral T>
[[nodiscard]] constexpr std::optional<T> checked_mul(T a, T b) {
    T result{};
    if (__builtin_mul_overflow(a, b, &result)) {
        return std::nullopt;
    }
    return result;
}

/// Negation; none for the smallest signed value and for any non-zero unsigned value.
template <std::integral T>
[[nodiscard]] constexpr std::optional<T> checked_neg(T a) {
    return checked_sub(T{0}, a);
}

template <std::integral T>
[[nodiscard]] constexpr T saturating_add(T a, T b) {
    T result{};
    if (!__builtin_add_overflow(a, b, &result)) {
        return result;
    }
    // Only two values of the same sign overflow a sum; its direction is theirs.
    return (std::signed_integral<T> && a < 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

template <std::integral T>
[[nodiscard]] constexpr T saturating_sub(T a, T b) {
    T result{};
    if (!__builtin_sub_overflow(a, b, &result)) {
        return result;
    }
    if constexpr (std::signed_integral<T>) {
        return a < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    } else {
        return T{0};
    }
}

template <std::integral T>
[[nodiscard]] constexpr T saturating_mul(T a, T b) {
    T result{};
    if (!__builtin_mul_overflow(a, b, &result)) {
        return result;
    }
    if constexpr (std::signed_integral<T>) {
        return ((a < 0) != (b < 0)) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    } else {
        return std::numeric_limits<T>::max();
    }
}

/// An integer converted to another integer type when it fits; none otherwise.
template <std::integral To, std::integral From>
[[nodiscard]] constexpr std::optional<To> checked_cast(From value) {
    if (!std::in_range<To>(value)) {
        return std::nullopt;
    }
    return static_cast<To>(value);
}

/// A float converted to an integer type, its fraction cut off (towards zero), when the result fits; none for
/// NaN, infinities and values outside the type.
template <std::integral To, std::floating_point From>
[[nodiscard]] constexpr std::optional<To> checked_cast(From value) {
    if (std::isnan(value)) {
        return std::nullopt;
    }
    From truncated = std::trunc(value);
    // The bounds are powers of two (or one less), so the comparisons are exact in the float type:
    // min is -2^(n-1) exactly; max + 1 is 2^n or 2^(n-1) exactly.
    constexpr From lower = static_cast<From>(std::numeric_limits<To>::min());
    constexpr From upper_exclusive = static_cast<From>((std::numeric_limits<To>::max() >> 1) + 1) * From{2};
    if (truncated < lower || truncated >= upper_exclusive) {
        return std::nullopt;
    }
    return static_cast<To>(truncated);
}

/// An integer converted to another integer type, clamped to its range.
template <std::integral To, std::integral From>
[[nodiscard]] constexpr To saturating_cast(From value) {
    if (std::cmp_less(value, std::numeric_limits<To>::min())) {
        return std::numeric_limits<To>::min();
    }
    if (std::cmp_greater(value, std::numeric_limits<To>::max())) {
        return std::numeric_limits<To>::max();
    }
    return static_cast<To>(value);
}

/// A float converted to an integer type towards zero, clamped to its range; NaN gives 0.
template <std::integral To, std::floating_point From>
[[nodiscard]] constexpr To saturating_cast(From value) {
    if (std::isnan(value)) {
        return To{0};
    }
    if (auto exact = checked_cast<To>(value)) {
        return *exact;
    }
    return value < 0 ? std::numeric_limits<To>::min() : std::numeric_limits<To>::max();
}

/// The total order of IEEE 754: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN. Unlike <, it orders every
/// value, so a sort or a map over floats that may hold NaN stays well defined.
template <std::floating_point T>
[[nodiscard]] constexpr std::strong_ordering total_order(T a, T b) {
    return std::strong_order(a, b);
}

/// A "less" for ordered containers and sorts of floats, by `total_order`.
struct FloatTotalLess {
    template <std::floating_point T>
    constexpr bool operator()(T a, T b) const {
        return std::strong_order(a, b) < 0;
    }
};

}  // namespace base
