/*
 * Checks the decoding of text strings, with their backslash escapes and character entities, and
 * the encoding that reverses it. What cannot be decoded stays as written, so decoding loses no
 * input. The carrier value tests cover a narrower unescaping for quoted values and a hex form of
 * UTF-8 that refuses bad input instead of keeping it.
 */
#include <gtest/gtest.h>

#include "orvik/syntax/escape.h"
#include "orvik/syntax/hex.h"
#include "orvik/syntax/text.h"

namespace {

using orvik_core::text::decode_escape_at;
using orvik_core::text::decode_text_string;
using orvik_core::text::DecodedChar;
using orvik_core::text::encode_text_string;

TEST(TextStrings, DecodingKeepsWhatDoesNotDecode) {
    // A backslash and quote before a letter form an umlaut, and on their own a plain quote. The
    // surrogate D800 is not a character, so its entity stays.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"caf&eacute;", "caf\xC3\xA9"},
        {"&#x41;&#66;", "AB"},
        {"&#xD800;", "&#xD800;"},
        {"&bogus;", "&bogus;"},
        {"a & b", "a & b"},
        {"&a b;", "&a b;"},
        {"&;", "&;"},
        {"\\q", "\\q"},
        {"\\`e\\u00e9\\U0001F600", "\xC3\xA8\xC3\xA9\xF0\x9F\x98\x80"},
        {"\\\"", "\""},
        {"\\\"a", "\xC3\xA4"},
        {"\\^Y\\\"Y\\uE\\HO\\,c\\oA", "\xC5\xB6\xC5\xB8\xC4\x94\xC5\x90\xC3\xA7\xC3\x85"},
        {"&Ycirc;&copy;&nbsp;&#+65;",
         "\xC5\xB6\xC2\xA9\xC2\xA0"
         "A"},
        {"50\\% off", "50% off"},
    };
    for (const auto& [written, decoded] : cases) {
        EXPECT_EQ(decode_text_string(written), decoded) << written;
    }
}

TEST(TextStrings, EscapeLengths) {
    // The second number is the length consumed, backslash included.
    EXPECT_EQ(decode_escape_at("\\`e"), (DecodedChar{0xE8, 3}));
    EXPECT_EQ(decode_escape_at("\\u00e9"), (DecodedChar{0xE9, 6}));
    EXPECT_EQ(decode_escape_at("\\U0001F600"), (DecodedChar{0x1F600, 10}));
    EXPECT_FALSE(decode_escape_at("\\u00")) << "too short, and \"u0\" is no mnemonic";
    EXPECT_EQ(decode_escape_at("\\ua"), (DecodedChar{0x103, 3})) << "falls back to the mnemonic";
}

TEST(TextStrings, EncodingDecodesToTheSameText) {
    EXPECT_EQ(encode_text_string("50% & more", false), "50\\% & more");
    // The ampersand is escaped even without a semicolon, while the one before a space above needs
    // nothing.
    EXPECT_EQ(encode_text_string("&amp", false), "\\&amp");
    EXPECT_EQ(encode_text_string("say \"hi\"", true), "say &quot;hi&quot;");
    EXPECT_EQ(encode_text_string("say \"hi\"", false), "say \"hi\"");
    for (const std::string text : {"a\\b", "50% & more", "&#65; &eacute;", "\\`e", "caf\xC3\xA9 \"q\""}) {
        EXPECT_EQ(decode_text_string(encode_text_string(text, true)), text) << text;
        EXPECT_EQ(decode_text_string(encode_text_string(text, false)), text) << text;
    }
}

TEST(CarrierValues, UnescapeQuoted) {
    EXPECT_EQ(orvik_core::escape::unescape_quoted("a \\\"b\\\" \\\\ \\n \\"), "a \"b\" \\ \\n \\");
}

TEST(CarrierValues, HexFormOfUtf8) {
    using orvik_core::hex::decode_hex_utf8;
    EXPECT_EQ(orvik_core::hex::encode_hex_utf8("\xC3\xA9"), "c3a9");
    EXPECT_EQ(decode_hex_utf8("C3A9"), "\xC3\xA9");
    EXPECT_EQ(decode_hex_utf8("09"), "\t");
    EXPECT_EQ(decode_hex_utf8(""), "");
    // Refused are half a character, an odd digit count, non-hex letters, control characters other
    // than the tab above, and the noncharacter U+FFFE.
    for (const std::string bad : {"c3", "0", "zz", "01", "7f00", "efbfbe"}) {
        EXPECT_FALSE(decode_hex_utf8(bad)) << bad;
    }
}

}  // namespace
