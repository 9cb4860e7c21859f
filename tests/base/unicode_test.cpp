/*
 * Checks character classes, trimming and case conversion where Unicode and ASCII rules part ways.
 * Classes and simple casing take one code point, while trimming and full casing take UTF-8 text,
 * so a letter may appear as an escape in one test and as raw bytes in another. Malformed bytes are
 * covered too: trimming keeps them and full lowercasing replaces them.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include "base/text_case.h"

namespace {

TEST(Unicode, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                       U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(base::is_white_space(c)) << static_cast<unsigned>(c);
    }
    // U+200B, U+180E and U+FEFF show no ink yet lack the White_Space property; U+0084 sits right
    // beside U+0085, which has it.
    for (char32_t c : {U'\0', U'\x1F', U'a', U'\u200B', U'\u180E', U'\uFEFF', U'\u0084'}) {
        EXPECT_FALSE(base::is_white_space(c)) << static_cast<unsigned>(c);
    }
}

TEST(Unicode, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(base::trim("\u3000 \t3.0\u00A0\n"), "3.0");
    EXPECT_EQ(base::trim(" \u200Bx "), "\u200Bx");
    EXPECT_EQ(base::trim("   "), "");
    EXPECT_EQ(base::trim_start("  a  "), "a  ");
    EXPECT_EQ(base::trim_end("  a\u2003"), "  a");
    // A lone 0xFF is not valid UTF-8; it counts as content and stays as it is.
    EXPECT_EQ(base::trim(" \xFF "), "\xFF");
    EXPECT_TRUE(base::is_blank("\u2028 "));
    EXPECT_FALSE(base::is_blank(" ."));
}

TEST(Unicode, AsciiTrimKeepsEveryOtherSpace) {
    EXPECT_EQ(base::trim_ascii_white_space("\v\f \t1 2\r\n"), "1 2");
    EXPECT_EQ(base::trim_ascii_white_space("\u00A0x\u3000"), "\u00A0x\u3000");
    EXPECT_EQ(base::trim_ascii_white_space(" \t\n"), "");
}

TEST(Unicode, ClassesFollowTheUnicodeProperties) {
    EXPECT_TRUE(base::is_alphabetic(U'\u00D1'));
    EXPECT_TRUE(base::is_alphabetic(U'\u093E'));  // Devanagari vowel sign: a mark that is part of a letter
    EXPECT_TRUE(base::is_alphabetic(U'\u2160'));  // Roman numeral one, a letter number
    EXPECT_FALSE(base::is_alphabetic(U'3'));
    EXPECT_FALSE(base::is_alphabetic(U'\u0301'));  // combining acute accent
    EXPECT_TRUE(base::is_numeric(U'\u0663'));      // Arabic-Indic three
    // Numeric is wider than decimal digits: this is the fraction one half.
    EXPECT_TRUE(base::is_numeric(U'\u00BD'));
    EXPECT_FALSE(base::is_numeric(U'x'));
    EXPECT_TRUE(base::is_alphanumeric(U'7'));
    EXPECT_FALSE(base::is_alphanumeric(U'.'));
    EXPECT_TRUE(base::is_control(U'\u0085'));
    EXPECT_FALSE(base::is_control(U'\u00A0'));
    EXPECT_TRUE(base::is_uppercase(U'\u00C9'));
    EXPECT_TRUE(base::is_lowercase(U'\u00DF'));
    // One past the last code point, U+10FFFF: the answer is false, not an error.
    EXPECT_FALSE(base::is_alphabetic(0x110000));
}

TEST(TextCase, AsciiFoldingTouchesOnlyAsciiLetters) {
    // The two bytes are a capital É, which full Unicode lowercasing would change to C3 A9.
    EXPECT_EQ(base::ascii_lowercase("VSTPreset \xC3\x89"), "vstpreset \xC3\x89");
    EXPECT_TRUE(base::equal_ignoring_ascii_case("Latn", "LATN"));
    EXPECT_FALSE(base::equal_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(base::equal_ignoring_ascii_case("abc", "abcd"));
    EXPECT_TRUE(base::starts_with_ignoring_ascii_case("Orvik-Extension", "orvik-"));
}

TEST(TextCase, FullUnicodeCasing) {
    EXPECT_EQ(base::to_uppercase("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(base::to_lowercase("\u0130"), "i\u0307");
    EXPECT_EQ(base::to_lowercase("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");  // final sigma
    EXPECT_EQ(base::to_lowercase("CRESC. POCO A POCO"), "cresc. poco a poco");
    // The invalid byte comes out as the replacement character U+FFFD.
    EXPECT_EQ(base::to_lowercase("Ca\xFF"), "ca\uFFFD");
    EXPECT_EQ(base::simple_uppercase(U'\u00E9'), U'\u00C9');
    // Simple casing maps one code point to one, so ß, whose full uppercase is two letters, stays
    // itself.
    EXPECT_EQ(base::simple_uppercase(U'\u00DF'), U'\u00DF');
    EXPECT_EQ(base::simple_lowercase(U'\u0394'), U'\u03B4');
}

}  // namespace
