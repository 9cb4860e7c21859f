/*
 * Checks the conversion between numbers and text in both directions: strict parsing of integers
 * and floats, and decimal text written without an exponent. A refused text comes back as an empty
 * optional, so one equality check covers both the value and the refusal. The later tests close the
 * loop by feeding float_text output back into parse_float, and by comparing what append_float_text
 * builds with a literal.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using base::float_text;
using base::parse_float;
using base::parse_integer;

TEST(NumberText, IntegersNeedTheWholeTextWithinTheWidth) {
    EXPECT_EQ(parse_integer<std::uint8_t>("255"), 255);
    EXPECT_EQ(parse_integer<std::uint8_t>("+3"), 3);
    EXPECT_EQ(parse_integer<std::uint8_t>("0"), 0);
    EXPECT_EQ(parse_integer<std::uint8_t>("007"), 7);
    // 256 is one past the eight-bit maximum. A minus is refused for an unsigned type even before
    // zero, whereas the signed case at the end of this test reads "-0" as 0. The last entry is a
    // full-width digit, which does not count as a digit here.
    for (const char* bad : {"256", "-1", "-0", "+", "-", "", " 1", "1 ", "1.0", "x", "++1", "0x1", "１"}) {
        EXPECT_EQ(parse_integer<std::uint8_t>(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(parse_integer<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_integer<std::int64_t>("+9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parse_integer<std::int64_t>("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parse_integer<std::int64_t>("-9223372036854775809"), std::nullopt);
    EXPECT_EQ(parse_integer<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse_integer<std::uint64_t>("18446744073709551616"), std::nullopt);
    // This overflows several digits before its end, so an overflow met midway must still refuse
    // the whole text.
    EXPECT_EQ(parse_integer<std::uint64_t>("99999999999999999999999999"), std::nullopt);
    EXPECT_EQ(parse_integer<std::int8_t>("-128"), -128);
    EXPECT_EQ(parse_integer<std::int8_t>("128"), std::nullopt);
    EXPECT_EQ(parse_integer<std::int32_t>("-0"), 0);
}

TEST(NumberText, HexadecimalTakesEitherCase) {
    EXPECT_EQ(parse_integer<std::uint32_t>("FF000080", 16), 0xFF000080U);
    EXPECT_EQ(parse_integer<std::uint32_t>("+f0000", 16), 0xF0000U);
    // Nine digits, but the leading 1 makes this a 33-bit value.
    EXPECT_EQ(parse_integer<std::uint32_t>("1FFFFFFFF", 16), std::nullopt);
    EXPECT_EQ(parse_integer<std::uint32_t>("fg", 16), std::nullopt);
    EXPECT_EQ(parse_integer<std::uint32_t>("ff", 10), std::nullopt);
}

TEST(NumberText, FloatsInTheStandardSyntax) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Out-of-range values are results, not failures: 1e400 reads as infinity and 1e-400 as zero,
    // and a zero mantissa stays zero under a huge exponent. Digits on one side of the point are
    // enough, but an exponent letter needs digits after it.
    const Case cases[] = {
        {"2.5e1", 25.0},
        {"-1.25", -1.25},
        {"+2", 2.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E-3", 0.001},
        {"1e+3", 1000.0},
        {"0.1", 0.1},
        {"007.50", 7.5},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0.0},
        {"0e999999999999", 0.0},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12pt", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"infinit", std::nullopt},
        {"nan(1)", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_float(c.text), c.value) << c.text;
    }
    EXPECT_EQ(parse_float("inf"), HUGE_VAL);
    EXPECT_EQ(parse_float("-Infinity"), -HUGE_VAL);
    EXPECT_EQ(parse_float("+INF"), HUGE_VAL);
    // NaN is unequal even to itself, so it cannot go through the table's equality check.
    ASSERT_TRUE(parse_float("NaN").has_value());
    EXPECT_TRUE(std::isnan(*parse_float("nan")));
    // -0.0 == 0.0 holds, so equality would miss a lost sign.
    EXPECT_TRUE(std::signbit(*parse_float("-0")));
    EXPECT_EQ(base::parse_float32("0.1"), 0.1F);
    // 1e39 fits a double but exceeds the float maximum of about 3.4e38.
    EXPECT_EQ(base::parse_float32("1e39"), HUGE_VALF);
}

TEST(NumberText, ShortestFloatTextHasNoExponent) {
    EXPECT_EQ(float_text(1.5), "1.5");
    EXPECT_EQ(float_text(2.0), "2");
    EXPECT_EQ(float_text(0.1), "0.1");
    EXPECT_EQ(float_text(1e-7), "0.0000001");
    EXPECT_EQ(float_text(1e21), "1" + std::string(21, '0'));
    EXPECT_EQ(float_text(1e39), "1" + std::string(39, '0'));
    EXPECT_EQ(float_text(1.5e300), "15" + std::string(299, '0'));
    // The sign of a negative zero is dropped in the text.
    EXPECT_EQ(float_text(-0.0), "0");
    EXPECT_EQ(float_text(-120.25), "-120.25");
    EXPECT_EQ(float_text(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(float_text(HUGE_VAL), "inf");
    EXPECT_EQ(float_text(-HUGE_VAL), "-inf");
    EXPECT_EQ(float_text(std::nan("")), "NaN");
    // The argument's type decides how many digits are needed: "0.8" already singles out the float,
    // while the same value widened to double needs fifteen digits.
    EXPECT_EQ(float_text(0.8F), "0.8");
    EXPECT_EQ(float_text(static_cast<double>(0.8F)), "0.800000011920929");
}

TEST(NumberText, FloatTextReadsBackExactly) {
    const double values[] = {5e-324, std::numeric_limits<double>::max(), 1.0 / 3.0, 123456789.123456789, -2.5e-10};
    for (double value : values) {
        EXPECT_EQ(parse_float(float_text(value)), value) << float_text(value);
    }
    // Page coordinates: every digit count from one to seventeen, on either side of the point.
    for (int shift = -8; shift <= 8; ++shift) {
        for (const double mantissa : {1.0, 1.25, 3.0 / 7.0, 141.4 * 4.5, -2.0 / 3.0}) {
            // Scaling by a power of two, from 2^-24 to 2^24, is exact here: 1.25 at shift 1
            // becomes 10.
            const double value = std::ldexp(mantissa, 3 * shift);
            EXPECT_EQ(parse_float(float_text(value)), value) << float_text(value);
        }
    }
}

TEST(NumberText, AppendedFloatTextFollowsTheTextBefore) {
    std::string out = "0 0 m";
    for (const double value : {141.4 * 4.5, -0.0, 1e-7, -120.25, 2.0, -HUGE_VAL}) {
        out += ' ';
        base::append_float_text(out, value);
    }
    // Nothing separates this number from the one before, which shows that the call adds no space
    // itself.
    base::append_float_text(out, 0.8F);
    EXPECT_EQ(out, "0 0 m 636.3000000000001 0 0.0000001 -120.25 2 -inf0.8");
}

}  // namespace
