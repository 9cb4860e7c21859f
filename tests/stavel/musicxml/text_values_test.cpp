#include "stavel/musicxml/parser/text_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "stavel/musicxml/parser/text_script.h"

namespace stavel_musicxml::parser {
namespace {

TEST(TextValues, TrimRemovesUnicodeWhiteSpace) {
    EXPECT_EQ(trim("  brace \t\n"), "brace");
    EXPECT_EQ(trim("\u00a0\u3000word\u2003"), "word");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim("caf\u00e9"), "caf\u00e9");
}

TEST(TextValues, QuotedFormEscapesControlsAndKeepsLetters) {
    EXPECT_EQ(quote("huge"), "\"huge\"");
    EXPECT_EQ(quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quote(std::string("\t\r\n\0", 4)), "\"\\t\\r\\n\\0\"");
    EXPECT_EQ(quote("\x07"), "\"\\u{7}\"");
    EXPECT_EQ(quote("\u00d1and\u00fa \u266d"), "\"\u00d1and\u00fa \u266d\"");
    EXPECT_EQ(quote("\u200b"), "\"\\u{200b}\"");
    EXPECT_EQ(quote_optional(std::nullopt), "None");
    EXPECT_EQ(quote_optional("x"), "Some(\"x\")");
}

TEST(TextValues, IntegerFormsTakeOneLeadingSignThenDigits) {
    EXPECT_EQ(parse_integer<std::uint8_t>("+255"), 255);
    EXPECT_EQ(parse_integer<std::uint8_t>("256"), std::nullopt);
    EXPECT_EQ(parse_integer<std::uint8_t>("-0"), std::nullopt);
    EXPECT_EQ(parse_integer<std::uint8_t>("0"), 0);
    EXPECT_EQ(parse_integer<std::uint8_t>("+"), std::nullopt);
    EXPECT_EQ(parse_integer<std::uint8_t>(""), std::nullopt);
    EXPECT_EQ(parse_integer<std::uint8_t>(" 1"), std::nullopt);
    EXPECT_EQ(parse_integer<std::int64_t>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_integer<std::int64_t>("+-5"), std::nullopt);
    EXPECT_EQ(parse_integer<std::int64_t>("--5"), std::nullopt);
    EXPECT_EQ(parse_integer<std::int64_t>("-"), std::nullopt);
    EXPECT_EQ(parse_integer<std::int8_t>("200"), std::nullopt);
}

TEST(TextValues, FloatsUseTheStandardSyntax) {
    EXPECT_EQ(parse_float("2.5e1"), 25.0);
    EXPECT_EQ(parse_float("+3"), 3.0);
    EXPECT_EQ(parse_float("-.5"), -0.5);
    EXPECT_TRUE(std::isinf(*parse_float("inf")));
    EXPECT_TRUE(std::isnan(*parse_float("NaN")));
    EXPECT_TRUE(std::isinf(*parse_float("1e999")));
    EXPECT_EQ(parse_float("1e-999"), 0.0);
    EXPECT_EQ(parse_float(" 1"), std::nullopt);
    EXPECT_EQ(parse_float("12pt"), std::nullopt);
    EXPECT_EQ(parse_float("+-1"), std::nullopt);
    EXPECT_EQ(parse_float("0x10"), std::nullopt);
}

struct DecimalCase {
    const char* text;
    std::optional<std::pair<std::int64_t, std::int64_t>> fraction;
};

TEST(TextValues, DecimalsAreExactFractions) {
    const DecimalCase cases[] = {
        {"0.5", {{5, 10}}},
        {"-1.25", {{-125, 100}}},
        {"+2", {{2, 1}}},
        {".5", {{5, 10}}},
        {"5.", {{5, 1}}},
        {".", {{0, 1}}},
        {" 3.0 ", {{30, 10}}},
        {"0.123456789012345678", {{123456789012345678, 1000000000000000000}}},
        {"1.2.3", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0.1234567890123456789", std::nullopt},
        {"10.000000000000000000", std::nullopt},
        // After the one sign only digits may follow.
        {"1.-5", std::nullopt},
        {"--1.5", std::nullopt},
        {"+-1.5", std::nullopt},
        {"1.+5", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parse_decimal(c.text);
        ASSERT_EQ(parsed.has_value(), c.fraction.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->numerator, c.fraction->first) << c.text;
            EXPECT_EQ(parsed->denominator, c.fraction->second) << c.text;
        }
    }
}

TEST(TextScript, FirstScriptCharacterDecides) {
    EXPECT_EQ(script_of_text("12 \u00d1and\u00fa"), "Latn");
    EXPECT_EQ(script_of_text("1. \u05e9\u05dc\u05d5\u05dd"), "Hebr");
    EXPECT_EQ(script_of_text("\u043c\u0438\u0440 peace"), "Cyrl");
    EXPECT_EQ(script_of_text("\u3072\u3089\u304c\u306a"), "Jpan");
    EXPECT_EQ(script_of_text("\ud55c\uad6d 12"), std::nullopt);
    EXPECT_EQ(script_of_language("he-IL"), "Hebr");
    EXPECT_EQ(script_of_language("KO"), "Kore");
    EXPECT_EQ(script_of_language("de_CH"), "Latn");
    EXPECT_EQ(script_of_language("deu"), std::nullopt);
    EXPECT_EQ(script_of_language("xx"), std::nullopt);
}

TEST(TextScript, CoverageFollowsTheFontRanges) {
    EXPECT_TRUE(text_font_covers(U'A'));
    EXPECT_TRUE(text_font_covers(U'\u266d'));
    EXPECT_TRUE(text_font_covers(U'\u00a5'));
    EXPECT_FALSE(text_font_covers(U'\u00a0'));
    EXPECT_FALSE(text_font_covers(U'\u00a4'));
    EXPECT_FALSE(text_font_covers(U'\U0001D12B'));
    EXPECT_TRUE(text_font_covers(U'\ufb02'));
    EXPECT_FALSE(text_font_covers(U'\ufb03'));
}

}  // namespace
}  // namespace stavel_musicxml::parser
