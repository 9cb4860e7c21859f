#include "base/hex.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(Hex, DigitValueTakesEitherCaseAndNothingBesideTheDigits) {
    struct Case {
        char c;
        std::optional<std::uint8_t> value;
    };
    // The characters on either side of each range of digits are ASCII neighbours: '/' ':' '@' 'G' '`' 'g'.
    const Case cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'/', {}},  {':', {}},
        {'@', {}}, {'G', {}}, {'`', {}}, {'g', {}}, {' ', {}}, {'x', {}}, {'\0', {}}, {static_cast<char>(0xC3), {}}};
    for (const Case& c : cases) {
        EXPECT_EQ(base::hex_digit_value(c.c), c.value) << static_cast<int>(c.c);
    }
}

}  // namespace
