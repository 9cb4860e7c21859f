/*
 * Checks and converts exact times, returning a TimeDomainError where a fraction is malformed,
 * negative or too large, and writes such errors as debug text. Both functions that take a fraction
 * test its denominator first and turn a zero numerator into a plain zero before any further
 * arithmetic.
 */
#include "stavel/model/time.h"

#include "base/debug_text.h"
#include "base/enum_names.h"

namespace stavel_model::time {

namespace {

constexpr std::string_view kWrittenTick = "written score tick";

using Kind = TimeDomainError::Kind;

constexpr auto kKindNames = base::enum_names<Kind>({
    {Kind::NegativeValue, "NegativeValue"},
    {Kind::NonPositiveValue, "NonPositiveValue"},
    {Kind::InvalidRatio, "InvalidRatio"},
    {Kind::ZeroSampleRate, "ZeroSampleRate"},
    {Kind::InvertedRange, "InvertedRange"},
    {Kind::Overflow, "Overflow"},
});

}  // namespace

std::string debug_text_of(const TimeDomainError& error) {
    base::DebugRecord record(kKindNames.name(error.kind));
    switch (error.kind) {
        case Kind::ZeroSampleRate:
            break;
        case Kind::Overflow:
            record.field("operation", error.subject);
            break;
        default:
            record.field("domain", error.subject);
            break;
    }
    return record.finish();
}

base::Result<ScorePosition, TimeDomainError> ScorePosition::make(std::uint32_t measure, std::int64_t num,
                                                                 std::int64_t den) {
    if (den <= 0) {
        return base::fail(TimeDomainError::invalid_ratio(kWrittenTick));
    }
    if (num == 0) {
        return ScorePosition{measure, Ratio{}};
    }
    const Ratio tick(num, den);
    // The denominator is above 0 here, so the sign of the reduced numerator is the sign of num.
    if (tick.num < 0) {
        return base::fail(TimeDomainError::negative_value(kWrittenTick));
    }
    return ScorePosition{measure, tick};
}

base::Result<Ratio, TimeDomainError> whole_notes_to_qstamps(Ratio whole_notes) {
    using ratio::detail::Int128;
    if (whole_notes.den < 1) {
        return base::fail(TimeDomainError::invalid_ratio("whole-note time"));
    }
    if (whole_notes.num == 0) {
        return Ratio{};
    }
    // Widened before multiplying, because four times a 64-bit numerator can need 66 bits. For 3/8
    // this gives 12, the common divisor with 8 is 4, and the result is 3/2.
    const Int128 quarters = Int128{whole_notes.num} * 4;
    const auto common = static_cast<Int128>(ratio::detail::gcd128(
        ratio::detail::magnitude(quarters), static_cast<ratio::detail::UInt128>(whole_notes.den)));
    // Reduced before the range test, so a large numerator still passes when the denominator
    // cancels the factor: (2^63 - 1)/4 whole notes become exactly 2^63 - 1 quarters.
    const Int128 n = quarters / common;
    const Int128 d = whole_notes.den / common;
    // -2^63 fits in 64 bits but has no normal form: clamping it would change the time, so it fails too.
    if (n > ratio::detail::kLargest || n < -ratio::detail::kLargest) {
        return base::fail(TimeDomainError::overflow("whole notes to qstamps"));
    }
    return Ratio(static_cast<std::int64_t>(n), static_cast<std::int64_t>(d));
}

}  // namespace stavel_model::time
