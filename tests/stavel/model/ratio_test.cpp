/*
 * Checks the exact fraction type that carries musical time, and the conversions built on it. The
 * tests go from construction through arithmetic, text forms and ordering to quarter-stamp
 * conversion and score positions. Ratio arithmetic clamps results that do not fit in 64 bits,
 * while the time functions return an error, so the two groups expect different outcomes from
 * similar input.
 */
#include "stavel/model/ratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/debug_text.h"
#include "stavel/model/time.h"

namespace stavel_model {
namespace {

using ratio::Ratio;
using time::TimeDomainError;

constexpr std::int64_t kMax = INT64_MAX;
// Its magnitude, 2^63, is one more than kMax, so it cannot be negated in 64 bits. That is why it
// serves as an edge case for sign changes and clamping.
constexpr std::int64_t kMin = INT64_MIN;

struct PairCase {
    std::int64_t num;
    std::int64_t den;
    Ratio expected;
};

TEST(Ratio, ConstructionGivesNormalForm) {
    // A zero on either side gives 0/1, and the sign moves to the numerator: 6/-4 becomes -3/2.
    // Clamping comes last, so kMin/2 stays exact as -2^62, whereas kMin/1 becomes -kMax and the
    // denominator of 1/kMin becomes kMax.
    const PairCase cases[] = {
        {0, 5, {0, 1}},       {3, 0, {0, 1}},        {6, -4, {-3, 2}},
        {-6, -4, {3, 2}},     {kMin, 1, {-kMax, 1}}, {kMin, 2, {-4611686018427387904, 1}},
        {kMin, kMin, {1, 1}}, {1, kMin, {-1, kMax}},
    };
    for (const PairCase& c : cases) {
        const Ratio value(c.num, c.den);
        EXPECT_EQ(value.num, c.expected.num) << c.num << "/" << c.den;
        EXPECT_EQ(value.den, c.expected.den) << c.num << "/" << c.den;
    }
}

TEST(Ratio, ClampedNumeratorIsNotReducedAgain) {
    // 7 divides 2^63 - 1, but the clamp happens after the reduction.
    const Ratio value(kMin, 7);
    // The fields are compared one by one because an expected Ratio(-kMax, 7) would itself be
    // reduced to another pair.
    EXPECT_EQ(value.num, -kMax);
    EXPECT_EQ(value.den, 7);
}

enum class Op { Add, Sub, Mul };

struct ArithmeticCase {
    Ratio a;
    Op op;
    Ratio b;
    Ratio expected;
};

TEST(Ratio, ArithmeticIsExactAndSaturates) {
    // Numerator and denominator saturate separately: kMax + 1 stays kMax, and 1/kMax * 1/2 keeps
    // the denominator kMax, so that product comes out twice as large as the true value.
    const ArithmeticCase cases[] = {
        {{1, 2}, Op::Add, {1, 3}, {5, 6}},
        {{1, 2}, Op::Sub, {1, 2}, {0, 1}},
        {{2, 3}, Op::Mul, {3, 4}, {1, 2}},
        {{kMax, 1}, Op::Add, {1, 1}, {kMax, 1}},
        {{-kMax, 1}, Op::Sub, {2, 1}, {-kMax, 1}},
        {{-kMax, 1}, Op::Mul, {2, 1}, {-kMax, 1}},
        {{1, kMax}, Op::Mul, {1, 2}, {1, kMax}},
        // Products that only fit after reduction stay exact.
        {{kMax, 3}, Op::Mul, {3, kMax}, {1, 1}},
        {{1, kMax}, Op::Add, {1, kMax}, {2, kMax}},
    };
    for (const ArithmeticCase& c : cases) {
        Ratio result;
        switch (c.op) {
            case Op::Add:
                result = c.a + c.b;
                break;
            case Op::Sub:
                result = c.a - c.b;
                break;
            case Op::Mul:
                result = c.a * c.b;
                break;
        }
        EXPECT_EQ(result, c.expected) << ratio::to_string(c.a) << " op " << ratio::to_string(c.b) << " gave "
                                      << ratio::to_string(result);
    }
}

TEST(Ratio, DisplayAndDebugForms) {
    EXPECT_EQ(ratio::to_string(Ratio(3, 8)), "3/8");
    EXPECT_EQ(ratio::to_string(Ratio(-1, 4)), "-1/4");
    EXPECT_EQ(ratio::to_string(Ratio()), "0/1");
    EXPECT_EQ(base::debug_text(Ratio(3, 8)), "Ratio { num: 3, den: 8 }");
    EXPECT_EQ(base::debug_text(std::optional<Ratio>(Ratio(-1, 2))), "Some(Ratio { num: -1, den: 2 })");
}

TEST(TimeDomainError, DebugFormNamesTheVariantAndItsField) {
    EXPECT_EQ(base::debug_text(TimeDomainError::invalid_ratio("whole-note time")),
              "InvalidRatio { domain: \"whole-note time\" }");
    EXPECT_EQ(base::debug_text(TimeDomainError::overflow("whole notes to qstamps")),
              "Overflow { operation: \"whole notes to qstamps\" }");
    EXPECT_EQ(base::debug_text(TimeDomainError::zero_sample_rate()), "ZeroSampleRate");
}

TEST(Ratio, OrdersByValueWithoutOverflow) {
    EXPECT_LT(Ratio(-1, 2), Ratio(0, 1));
    EXPECT_LT(Ratio(0, 1), Ratio(1, 3));
    EXPECT_LT(Ratio(1, 3), Ratio(1, 2));
    EXPECT_EQ(Ratio(1, 2) <=> Ratio(2, 4), std::strong_ordering::equal);
    // Cross products of these pass 2^64 and only compare rightly in 128 bits.
    EXPECT_LT(Ratio(kMax - 1, kMax), Ratio(kMax, kMax - 1));
    EXPECT_LT(Ratio(-kMax, 1), Ratio(-kMax + 1, 1));

    std::vector<Ratio> values = {Ratio(1, 2), Ratio(1, 3), Ratio(0, 1)};
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<Ratio>{Ratio(0, 1), Ratio(1, 3), Ratio(1, 2)}));
}

TEST(WholeNotesToQstamps, MultipliesByFourOrReportsTheFailure) {
    // 3/8 * 4 is 12/8, reduced to 3/2. kMax/4 also succeeds, since the factor 4 cancels before the
    // result has to fit.
    EXPECT_EQ(time::whole_notes_to_qstamps(Ratio(3, 8)).value(), Ratio(3, 2));
    EXPECT_EQ(time::whole_notes_to_qstamps(Ratio(1, 1)).value(), Ratio(4, 1));
    EXPECT_EQ(time::whole_notes_to_qstamps(Ratio(kMax, 4)).value(), Ratio(kMax, 1));
    EXPECT_EQ(time::whole_notes_to_qstamps(Ratio()).value(), Ratio());
    EXPECT_EQ(time::whole_notes_to_qstamps(Ratio(kMax, 1)).error(),
              TimeDomainError::overflow("whole notes to qstamps"));
    EXPECT_EQ(time::whole_notes_to_qstamps(Ratio(-kMax, 4)).value(), Ratio(-kMax, 1));
    // Four times -2^61 is -2^63, which no ratio can hold.
    EXPECT_EQ(time::whole_notes_to_qstamps(Ratio(-(std::int64_t{1} << 61), 1)).error(),
              TimeDomainError::overflow("whole notes to qstamps"));
    Ratio no_denominator;
    // The fields are set by hand because Ratio(1, 0) would become 0/1 and convert without an
    // error.
    no_denominator.num = 1;
    no_denominator.den = 0;
    EXPECT_EQ(time::whole_notes_to_qstamps(no_denominator).error(), TimeDomainError::invalid_ratio("whole-note time"));
}

TEST(ScorePosition, ReducesTheTickAndRejectsBadOnes) {
    // The arguments are the measure, then the numerator and denominator of the tick. 2/4 is stored
    // as 1/2.
    const auto position = time::ScorePosition::make(3, 2, 4);
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(position->measure, 3u);
    EXPECT_EQ(position->tick, Ratio(1, 2));
    EXPECT_EQ(time::ScorePosition::make(0, -1, 2).error(), TimeDomainError::negative_value("written score tick"));
    // The denominator is checked before the zero numerator.
    EXPECT_EQ(time::ScorePosition::make(0, 0, -5).error(), TimeDomainError::invalid_ratio("written score tick"));
    EXPECT_EQ(time::ScorePosition::make(7, 0, 1)->tick, Ratio());
}

}  // namespace
}  // namespace stavel_model
