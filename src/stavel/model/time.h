// The small time vocabulary built on exact fractions: a written position inside a part, the performance clock, and
// the one bridge from whole notes (the score's unit) to quarter notes (the performance compiler's qstamps).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "stavel/model/ratio.h"

namespace stavel_model::time {

using ratio::Ratio;

/// A time conversion that must not lose information and could not be made. Every variant names the quantity or the
/// operation concerned with a static text; only `ZeroSampleRate` has none.
struct TimeDomainError {
    enum class Kind : std::uint8_t {
        NegativeValue,     ///< a quantity that must not be negative is negative
        NonPositiveValue,  ///< a quantity that must be positive is zero or negative
        InvalidRatio,      ///< a fraction has a denominator below 1
        ZeroSampleRate,    ///< a sample rate of 0 is given
        InvertedRange,     ///< a range ends before it starts
        Overflow,          ///< an exact result does not fit in 64 bits
    };

    Kind kind = Kind::InvalidRatio;
    /// The quantity ("domain") or, for `Overflow`, the operation; empty for `ZeroSampleRate`.
    std::string_view subject;

    [[nodiscard]] static constexpr TimeDomainError negative_value(std::string_view domain) {
        return {Kind::NegativeValue, domain};
    }
    [[nodiscard]] static constexpr TimeDomainError non_positive_value(std::string_view domain) {
        return {Kind::NonPositiveValue, domain};
    }
    [[nodiscard]] static constexpr TimeDomainError invalid_ratio(std::string_view domain) {
        return {Kind::InvalidRatio, domain};
    }
    [[nodiscard]] static constexpr TimeDomainError zero_sample_rate() { return {Kind::ZeroSampleRate, {}}; }
    [[nodiscard]] static constexpr TimeDomainError inverted_range(std::string_view domain) {
        return {Kind::InvertedRange, domain};
    }
    [[nodiscard]] static constexpr TimeDomainError overflow(std::string_view operation) {
        return {Kind::Overflow, operation};
    }

    friend constexpr bool operator==(const TimeDomainError&, const TimeDomainError&) = default;
};

/// The variant and its one field, as in `InvalidRatio { domain: "whole-note time" }`; `ZeroSampleRate` alone.
[[nodiscard]] std::string debug_text_of(const TimeDomainError& error);

/// A written position inside one part: a measure index and the offset from that measure's start in whole notes,
/// never negative and in normal form.
struct ScorePosition {
    std::uint32_t measure = 0;
    Ratio tick;

    /// Position `num/den` whole notes into measure `measure`. A denominator below 1 is `InvalidRatio` (checked first,
    /// so 0/-5 is rejected too) and a negative offset `NegativeValue`, both with domain "written score tick".
    [[nodiscard]] static base::Result<ScorePosition, TimeDomainError> make(std::uint32_t measure, std::int64_t num,
                                                                           std::int64_t den);

    friend constexpr bool operator==(const ScorePosition&, const ScorePosition&) = default;
};

/// A time on the performance clock: nanoseconds from the start of the performance, ordered as an unsigned integer.
struct PerformanceTimeNs {
    std::uint64_t nanoseconds = 0;

    friend constexpr auto operator<=>(const PerformanceTimeNs&, const PerformanceTimeNs&) = default;
};

/// The same time in quarter notes (a whole note is 4 qstamps). Unlike the arithmetic operators this fails rather
/// than saturates: a denominator below 1 is `InvalidRatio` ("whole-note time"), a numerator that no longer fits is
/// `Overflow` ("whole notes to qstamps").
[[nodiscard]] base::Result<Ratio, TimeDomainError> whole_notes_to_qstamps(Ratio whole_notes);

}  // namespace stavel_model::time
