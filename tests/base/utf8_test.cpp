/*
 * Checks the UTF-8 helpers of base on hand-written byte strings: validation, lossy repair,
 * encoding and stepping between characters. Malformed samples go to the validators and to
 * utf8_lossy, while the encoder's output is fed back to decode_utf8. Offsets and lengths are byte
 * counts throughout, except for code_point_count.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf8, ValidationFollowsTheWellFormedTable) {
    struct Case {
        std::string bytes;
        // Offset of the byte that starts the first bad sequence, so "ab\xE0\x80\xAF" gives 2, the
        // lead byte, and not 3.
        std::optional<std::size_t> first_invalid;
    };
    const std::vector<Case> cases = {
        {"plain", std::nullopt},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", std::nullopt},  // é € 𝄞
        {"\xF4\x8F\xBF\xBF", std::nullopt},                      // U+10FFFF
        {"a\xC0\xAF", 1},                                        // overlong "/"
        {"ab\xE0\x80\xAF", 2},                                   // overlong three-byte form
        {"\xED\xA0\x80", 0},                                     // surrogate U+D800
        {"\xF4\x90\x80\x80", 0},                                 // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"x\x80", 1},     // stray continuation
        {"\xE2\x82", 0},  // cut short
        {"ok\xFF", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::first_invalid_utf8(c.bytes), c.first_invalid) << c.bytes;
        EXPECT_EQ(base::is_valid_utf8(c.bytes), !c.first_invalid.has_value());
    }
}

TEST(Utf8, LossyConversionReplacesEachMaximalInvalidPart) {
    // The examples of the Unicode standard's "U+FFFD substitution of maximal subparts".
    EXPECT_EQ(base::utf8_lossy("\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"),
              "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd");
    // A0 cannot follow ED, so no two of these bytes form the start of a character and each is
    // replaced by itself.
    EXPECT_EQ(base::utf8_lossy("\xED\xA0\x80z"), "\uFFFD\uFFFD\uFFFDz");
    EXPECT_EQ(base::utf8_lossy("caf\xE9"), "caf\uFFFD");
    EXPECT_EQ(base::utf8_lossy("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
}

TEST(Utf8, EncodingRoundTripsAndRefusesSurrogates) {
    for (char32_t c : {U'A', U'\u00E9', U'\u266F', U'\U0001D11E', U'\U0010FFFF'}) {
        std::string text = base::utf8_of(c);
        auto step = base::decode_utf8(text, 0);
        EXPECT_TRUE(step.valid);
        EXPECT_EQ(step.code_point, c);
        EXPECT_EQ(step.length, text.size());
    }
    EXPECT_EQ(base::utf8_of(0xD800), "\uFFFD");
    EXPECT_EQ(base::utf8_of(0x110000), "\uFFFD");
}

TEST(Utf8, SteppingNeverSplitsACharacter) {
    const std::string text = "a\xC3\xA9\xF0\x9D\x84\x9E!";  // a é 𝄞 !
    // The characters start at bytes 0, 1, 3 and 7 of 8. Offset 2 lies inside é and falls back to
    // 1, 5 lies inside the clef and falls back to 3, and 99 is clamped to the size.
    EXPECT_EQ(base::floor_char_boundary(text, 2), 1U);
    EXPECT_EQ(base::floor_char_boundary(text, 5), 3U);
    EXPECT_EQ(base::floor_char_boundary(text, 7), 7U);
    EXPECT_EQ(base::floor_char_boundary(text, 99), text.size());
    EXPECT_EQ(base::next_char_boundary(text, 3), 7U);
    EXPECT_EQ(base::previous_char_boundary(text, 7), 3U);
    EXPECT_EQ(base::previous_char_boundary(text, 1), 0U);
    EXPECT_FALSE(base::is_char_boundary(text, 4));
    EXPECT_TRUE(base::is_char_boundary(text, 3));
    EXPECT_EQ(base::code_point_count(text), 4U);
    std::vector<char32_t> seen(base::CodePoints(text).begin(), base::CodePoints(text).end());
    EXPECT_EQ(seen, (std::vector<char32_t>{U'a', U'\u00E9', U'\U0001D11E', U'!'}));
}

}  // namespace
