// Directed rounding: results moved one representable value outward wherever the exact value may have been rounded
// inward, so that bounds built from them contain the exact value and error-aware queries err toward a collision.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace stavel_layout::shape {

inline constexpr double kTolerance = 1e-9;

// The neighbours of a double are found on its bits: the queries ask for them in their innermost loops, where a call
// into the maths library costs more than the arithmetic around it. Both agree with `std::nextafter` toward the
// matching infinity, zeros and NaN included.
[[nodiscard]] inline double next_up(double x) {
    if (std::isnan(x) || x == std::numeric_limits<double>::infinity()) {
        return x;
    }
    if (x == 0.0) {
        return std::numeric_limits<double>::denorm_min();
    }
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return std::bit_cast<double>(x > 0.0 ? bits + 1 : bits - 1);
}
[[nodiscard]] inline double next_down(double x) {
    if (std::isnan(x) || x == -std::numeric_limits<double>::infinity()) {
        return x;
    }
    if (x == 0.0) {
        return -std::numeric_limits<double>::denorm_min();
    }
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return std::bit_cast<double>(x > 0.0 ? bits - 1 : bits + 1);
}

// `std::fmin` and `std::fmax` as the C library computes them: the smaller (larger) operand, the second of two that
// compare equal (so of zeros of opposite signs the second), and the other operand where one is NaN. Written out as
// one comparison, they cost neither a call nor a branch in the innermost loops.
[[nodiscard]] inline double min_as_fmin(double a, double b) {
    return (a < b || std::isnan(b)) ? a : b;
}
[[nodiscard]] inline double max_as_fmax(double a, double b) {
    return (a > b || std::isnan(b)) ? a : b;
}

[[nodiscard]] inline double sum_up(double a, double b) {
    const double s = a + b;
    return (a == 0.0 || b == 0.0 || !std::isfinite(s)) ? s : next_up(s);
}
[[nodiscard]] inline double sum_down(double a, double b) {
    const double s = a + b;
    return (a == 0.0 || b == 0.0 || !std::isfinite(s)) ? s : next_down(s);
}
[[nodiscard]] inline double difference_up(double a, double b) {
    const double d = a - b;
    return (b == 0.0 || !std::isfinite(d)) ? d : next_up(d);
}
[[nodiscard]] inline double difference_down(double a, double b) {
    const double d = a - b;
    return (b == 0.0 || !std::isfinite(d)) ? d : next_down(d);
}
[[nodiscard]] inline double quotient_up(double a, double b) {
    const double q = a / b;
    return (a == 0.0 || !std::isfinite(q)) ? q : next_up(q);
}
[[nodiscard]] inline double quotient_down(double a, double b) {
    const double q = a / b;
    return (a == 0.0 || !std::isfinite(q)) ? q : next_down(q);
}
[[nodiscard]] inline double root_down(double r) {
    const double s = std::sqrt(r);
    return s == 0.0 ? s : next_down(s);
}

/// Product rounded upward, left exact where it cannot have been rounded: a factor 0 or 1, or a result that is not
/// finite.
[[nodiscard]] inline double product_up(double a, double b) {
    const double p = a * b;
    return (a == 0.0 || b == 0.0 || a == 1.0 || b == 1.0 || !std::isfinite(p)) ? p : next_up(p);
}

}  // namespace stavel_layout::shape
