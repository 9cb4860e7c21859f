/*
 * Pins down integer and floating-point helpers at the edges of their types. The checked forms
 * answer nullopt when the result does not fit, while the saturating forms give the nearest bound.
 * The last test covers an ordering for doubles that also places NaN and tells the two zeros apart.
 */
#include "base/checked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using std::int64_t;
using std::uint32_t;
using std::uint8_t;

constexpr int64_t i64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();

TEST(Checked, ArithmeticAnswersNoneOnOverflow) {
    EXPECT_EQ(base::checked_add<int64_t>(i64_max, 1), std::nullopt);
    EXPECT_EQ(base::checked_add<int64_t>(i64_max, -1), i64_max - 1);
    EXPECT_EQ(base::checked_sub<uint32_t>(0, 1), std::nullopt);
    // Negating the minimum gives 2^63, one more than the largest int64_t, so both this product and
    // checked_neg below must answer none.
    EXPECT_EQ(base::checked_mul<int64_t>(i64_min, -1), std::nullopt);
    // 3,037,000,499 is the largest integer whose square fits in int64_t, so this guards against
    // refusing a product that is still in range.
    EXPECT_EQ(base::checked_mul<int64_t>(3'037'000'499, 3'037'000'499), 9'223'372'030'926'249'001);
    EXPECT_EQ(base::checked_neg<int64_t>(i64_min), std::nullopt);
    EXPECT_EQ(base::checked_neg<int64_t>(-5), 5);
}

TEST(Checked, SaturatingArithmeticStopsAtTheBounds) {
    EXPECT_EQ(base::saturating_add<int64_t>(i64_max, 1), i64_max);
    EXPECT_EQ(base::saturating_add<int64_t>(i64_min, -1), i64_min);
    EXPECT_EQ(base::saturating_sub<int64_t>(i64_min, 1), i64_min);
    EXPECT_EQ(base::saturating_sub<int64_t>(0, i64_min), i64_max);
    EXPECT_EQ(base::saturating_sub<uint32_t>(3, 5), 0U);
    EXPECT_EQ(base::saturating_mul<int64_t>(i64_min, -1), i64_max);
    // The bound follows the sign of the true product: here it is negative, so the result is the
    // minimum, although the first operand is the maximum.
    EXPECT_EQ(base::saturating_mul<int64_t>(i64_max, -2), i64_min);
    EXPECT_EQ(base::saturating_mul<uint8_t>(16, 16), 255);
    // 200 + 55 is exactly 255, so this sum reaches the bound without being clamped; 16 * 16 above
    // is 256 and is.
    EXPECT_EQ(base::saturating_add<uint8_t>(200, 55), 255);
}

TEST(Checked, IntegerCastsKeepOnlyWhatFits) {
    EXPECT_EQ(base::checked_cast<uint8_t>(255), 255);
    EXPECT_EQ(base::checked_cast<uint8_t>(256), std::nullopt);
    EXPECT_EQ(base::checked_cast<uint8_t>(-1), std::nullopt);
    // A plain cast would turn this value into -1, so the check has to compare across signedness.
    EXPECT_EQ(base::checked_cast<int64_t>(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
    EXPECT_EQ(base::saturating_cast<uint8_t>(-7), 0);
    EXPECT_EQ(base::saturating_cast<uint8_t>(300), 255);
    EXPECT_EQ(base::saturating_cast<int64_t>(std::numeric_limits<std::uint64_t>::max()), i64_max);
}

TEST(Checked, FloatCastsTruncateAndRefuseWhatDoesNotFit) {
    EXPECT_EQ(base::checked_cast<int64_t>(-2.9), -2);
    EXPECT_EQ(base::checked_cast<uint8_t>(255.99), 255);
    EXPECT_EQ(base::checked_cast<uint8_t>(256.0), std::nullopt);
    // The fraction is dropped before the range is judged: -0.5 becomes 0 and fits, just as 255.99
    // becomes 255, whereas 256.0 does not fit.
    EXPECT_EQ(base::checked_cast<uint8_t>(-0.5), 0);
    // This is 2^63, one past the maximum. The maximum itself has no exact double and rounds up to
    // this value, so a test of "not above the maximum" done in double would wrongly let it
    // through. The negative counterpart below is exact and valid.
    EXPECT_EQ(base::checked_cast<int64_t>(9223372036854775808.0), std::nullopt);
    EXPECT_EQ(base::checked_cast<int64_t>(-9223372036854775808.0), i64_min);
    EXPECT_EQ(base::checked_cast<std::uint64_t>(18446744073709551616.0), std::nullopt);
    EXPECT_EQ(base::checked_cast<int64_t>(std::nan("")), std::nullopt);
    EXPECT_EQ(base::checked_cast<int64_t>(HUGE_VAL), std::nullopt);
    EXPECT_EQ(base::saturating_cast<int64_t>(1e300), i64_max);
    EXPECT_EQ(base::saturating_cast<int64_t>(-HUGE_VAL), i64_min);
    // NaN has no nearest bound, so the saturating cast gives 0, where the checked cast gives none.
    EXPECT_EQ(base::saturating_cast<uint8_t>(std::nan("")), 0);
    EXPECT_EQ(base::saturating_cast<uint32_t>(-3.0F), 0U);
}

TEST(Checked, TotalOrderSortsNanAndSignedZeros) {
    const double nan = std::nan("");
    std::vector<double> values = {1.0, nan, -0.0, -HUGE_VAL, 0.0, -nan, HUGE_VAL, -1.0};
    // Plain < is not a valid ordering for std::sort when NaN is present. The expected order is
    // -NaN, -infinity, -1, -0, +0, 1, +infinity, NaN.
    std::sort(values.begin(), values.end(), base::FloatTotalLess{});
    EXPECT_TRUE(std::isnan(values.front()) && std::signbit(values.front()));
    EXPECT_EQ(values[1], -HUGE_VAL);
    EXPECT_EQ(values[2], -1.0);
    // -0.0 == 0.0 is true, so only signbit can show which zero landed in which place.
    EXPECT_TRUE(values[3] == 0.0 && std::signbit(values[3]));
    EXPECT_TRUE(values[4] == 0.0 && !std::signbit(values[4]));
    EXPECT_EQ(values[6], HUGE_VAL);
    EXPECT_TRUE(std::isnan(values.back()) && !std::signbit(values.back()));
    EXPECT_EQ(base::total_order(nan, nan), std::strong_ordering::equal);
}

}  // namespace
