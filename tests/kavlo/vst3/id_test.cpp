/*
 * Checks that class ids survive the trip between 32 hexadecimal digits, four 32-bit words and a
 * 16-byte tuid, and that malformed text is refused with an error carrying the byte length or the
 * first offending byte and its offset.
 */
#include "kavlo/vst3/id.h"

#include <gtest/gtest.h>

namespace kavlo::id {
namespace {

TEST(ClassId, MixedCaseDigitsParseAndPrintUpperCaseWithTheTuidInDigitOrder) {
    auto id = ClassId::from_str("0123456789abcdefFEDCBA9876543210").value();
    EXPECT_EQ(id.text(), "0123456789ABCDEFFEDCBA9876543210");
    EXPECT_EQ(id.words[0], 0x01234567u);
    EXPECT_EQ(id.words[3], 0x76543210u);
    auto tuid = id.tuid();
    // The bytes follow the digits from left to right: word 0, 0x01234567, starts with byte 0x01
    // whatever the machine's byte order.
    EXPECT_EQ(static_cast<std::uint8_t>(tuid.bytes[0]), 0x01);
    EXPECT_EQ(static_cast<std::uint8_t>(tuid.bytes[1]), 0x23);
    EXPECT_EQ(static_cast<std::uint8_t>(tuid.bytes[15]), 0x10);
    EXPECT_EQ(ClassId::from_tuid(tuid.data()), id);
    EXPECT_EQ(ClassId::from_str(id.text()).value(), id);
    EXPECT_EQ(debug_text_of(id), "ClassId(\"0123456789ABCDEFFEDCBA9876543210\")");
}

TEST(ClassId, RefusalsNameTheLengthOrTheFirstBadByte) {
    struct Case {
        std::string text;
        ClassIdParseError error;
    };
    // Length is tested before characters, so the last row reports 33 bytes and not the bad byte
    // 0xC3 at offset 31.
    const Case cases[] = {
        {std::string(31, '0'), InvalidLength{31}},
        {std::string(33, '0'), InvalidLength{33}},
        {"00000g00000000000000000000000000", InvalidCharacter{'g', 5}},
        {"0000x00000000000000000000000000z", InvalidCharacter{'x', 4}},
        // 31 ASCII digits and one two-byte character: 33 bytes.
        {"0000000000000000000000000000000\xC3\xA9", InvalidLength{33}},
    };
    for (const auto& c : cases) {
        auto parsed = ClassId::from_str(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace kavlo::id
