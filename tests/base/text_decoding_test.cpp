/*
 * Checks that bytes become UTF-8 text: valid UTF-8 passes unchanged, UTF-16 with a byte-order mark
 * is converted, and the faulty inputs are refused with a kind of fault and a byte offset. The
 * utf16 helper builds inputs from UTF-8 literals, so one text serves as both source and
 * expectation. The XML test adds the rewritten declaration and parses the outcome.
 */
#include "base/text_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "base/xml.h"

namespace {

using base::TextDecodingError;
using base::TextEncoding;

// The UTF-16 bytes of a UTF-8 text, with the byte-order mark first.
std::string utf16(std::string_view utf8, bool big_endian) {
    std::string bytes;
    auto unit = [&](char32_t u) {
        const char high = static_cast<char>(u >> 8U);
        const char low = static_cast<char>(u & 0xFFU);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    };
    // The mark goes through the same writer as the text, giving FF FE in little-endian and FE FF
    // in big-endian order.
    unit(0xFEFF);
    for (const char32_t c : base::CodePoints(utf8)) {
        if (c >= 0x10000U) {
            // A code point beyond 16 bits becomes two surrogates of ten bits each: U+1D11E less
            // 0x10000 is 0xD11E, which splits into 0x34 and 0x11E and gives D834 DD1E.
            unit(0xD800U + ((c - 0x10000U) >> 10U));
            unit(0xDC00U + ((c - 0x10000U) & 0x3FFU));
        } else {
            unit(c);
        }
    }
    return bytes;
}

TEST(TextDecoding, Utf16WithItsMarkBecomesUtf8AndUtf8StaysAsItIs) {
    const std::string text = "X:1\nT:Caf\xC3\xA9 \xF0\x9D\x84\x9E\nK:C\n";  // é and a clef beyond 16 bits
    struct Case {
        std::string bytes;
        std::string expected;
        TextEncoding encoding;
    };
    // UTF-8 keeps its mark or its lack of one, while UTF-16 always arrives with the UTF-8 mark in
    // front. The reported encoding is that of the input.
    const std::vector<Case> cases = {
        {text, text, TextEncoding::Utf8},
        {"\xEF\xBB\xBF" + text, "\xEF\xBB\xBF" + text, TextEncoding::Utf8},
        {utf16(text, false), "\xEF\xBB\xBF" + text, TextEncoding::Utf16LittleEndian},
        {utf16(text, true), "\xEF\xBB\xBF" + text, TextEncoding::Utf16BigEndian},
    };
    for (const auto& c : cases) {
        auto decoded = base::decode_text(c.bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(decoded->text, c.expected);
        EXPECT_EQ(decoded->encoding, c.encoding);
    }
}

TEST(TextDecoding, BytesThatAreNeitherSaySoAndWhere) {
    using Fault = TextDecodingError::Fault;
    const std::string abc = utf16("K:C", false);
    struct Case {
        std::string bytes;
        TextDecodingError error;
    };
    // Offsets count from zero: five bytes precede the E9, and abc is eight bytes long, its mark
    // included. The explicit lengths keep the zero bytes, at which a plain literal would end. In
    // the last case the offset names the high half, not the ordinary unit that follows it.
    const std::vector<Case> cases = {
        {"T:caf\xE9", {Fault::NotUtf8, 5}},                                          // Latin-1
        {abc + "a", {Fault::CutShortUtf16, abc.size()}},                             // an odd byte at the end
        {abc + std::string("\x00\xDC", 2), {Fault::UnpairedSurrogate, abc.size()}},  // a low half alone
        {abc + std::string("\x3D\xD8", 2), {Fault::UnpairedSurrogate, abc.size()}},  // a high half at the end
        {abc + std::string("\x3D\xD8\x41\x00", 4), {Fault::UnpairedSurrogate, abc.size()}},
    };
    for (const auto& c : cases) {
        auto decoded = base::decode_text(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.error.offset;
        EXPECT_EQ(decoded.error(), c.error);
        const std::string message = decoded.error().message();
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(message.rfind("the text is neither UTF-8 nor UTF-16: ", 0), 0U) << message;
        EXPECT_NE(message.find("byte " + std::to_string(c.error.offset)), std::string::npos) << message;
    }
}

TEST(TextDecoding, XmlFromUtf16DeclaresTheUtf8ItBecameAndParses) {
    const std::string document = "<?xml version=\"1.0\" encoding='UTF-16' standalone=\"no\"?>\n<r a=\"\xC3\xA9\"/>";
    for (const bool big_endian : {false, true}) {
        auto text = base::decode_xml_text(utf16(document, big_endian));
        ASSERT_TRUE(text.has_value());
        // Only the encoding's name changes; the single quotes around it and the other attributes
        // stay. The declaration then agrees with the bytes the parser receives.
        EXPECT_EQ(*text, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='UTF-8' standalone=\"no\"?>\n<r a=\"\xC3\xA9\"/>");
        auto parsed = base::XmlDocument::parse(*text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
        EXPECT_EQ(parsed->root().attribute("a"), "\xC3\xA9");
    }
    // A UTF-8 document keeps its declaration, whatever it names.
    const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>";
    EXPECT_EQ(base::decode_xml_text(latin), latin);
}

}  // namespace
