/*
 * Checks the small text parsers the reader relies on: decimals turned into exact integer
 * fractions, the script guessed from a text or a language tag, and the characters the text font
 * covers. The tests call these functions directly, without a document.
 */
#include "stavel/musicxml/parser/text_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "stavel/musicxml/parser/text_script.h"

namespace stavel_musicxml::parser {
namespace {

// The expected fraction is not reduced, so "0.5" is 5/10. An empty optional means the text is
// refused.
struct DecimalCase {
    const char* text;
    std::optional<std::pair<std::int64_t, std::int64_t>> fraction;
};

TEST(TextValues, DecimalsAreExactFractions) {
    // Eighteen decimal places fit, with the denominator 10^18, and nineteen are refused. 10 over
    // that denominator would need the numerator 10^19, beyond a signed 64-bit integer. A lone
    // point reads as 0/1, whereas an empty text or a lone sign is refused.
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
    // Digits, spaces and punctuation are passed over until a letter settles the script.
    EXPECT_EQ(script_of_text("12 \u00d1and\u00fa"), "Latn");
    EXPECT_EQ(script_of_text("1. \u05e9\u05dc\u05d5\u05dd"), "Hebr");
    EXPECT_EQ(script_of_text("\u043c\u0438\u0440 peace"), "Cyrl");
    EXPECT_EQ(script_of_text("\u3072\u3089\u304c\u306a"), "Jpan");
    // Hangul text gives no script, although the language code for Korean does below.
    EXPECT_EQ(script_of_text("\ud55c\uad6d 12"), std::nullopt);
    // The primary subtag decides, in either case and before a hyphen or an underscore. The
    // three-letter "deu" is not recognised.
    EXPECT_EQ(script_of_language("he-IL"), "Hebr");
    EXPECT_EQ(script_of_language("KO"), "Kore");
    EXPECT_EQ(script_of_language("de_CH"), "Latn");
    EXPECT_EQ(script_of_language("deu"), std::nullopt);
    EXPECT_EQ(script_of_language("xx"), std::nullopt);
}

TEST(TextScript, CoverageFollowsTheFontRanges) {
    // Several of these are neighbours on either side of a range's edge: U+00A5 is covered and
    // U+00A4 is not, U+FB02 is and U+FB03 is not.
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
