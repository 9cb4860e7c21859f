/*
 * Converts class identifiers between hexadecimal text, the 16 bytes a factory uses and four 32-bit
 * words. Parsing goes from text to bytes and then through the byte reader, so both inputs share
 * one word order.
 */
#include "kavlo/vst3/id.h"

#include "base/hex.h"

namespace kavlo::id {

base::Result<ClassId, ClassIdParseError> ClassId::from_str(std::string_view text) {
    if (text.size() != 32) {
        return base::fail(ClassIdParseError{InvalidLength{text.size()}});
    }
    char bytes[16];
    for (std::size_t pair = 0; pair < 16; ++pair) {
        std::uint8_t value = 0;
        for (std::size_t half = 0; half < 2; ++half) {
            // The fourth pair's second digit, for example, is at 2 * 3 + 1 = 7; this is also the
            // index reported for a bad character.
            std::size_t at = 2 * pair + half;
            auto digit = base::hex_digit_value(text[at]);
            if (!digit) {
                return base::fail(ClassIdParseError{InvalidCharacter{static_cast<std::uint8_t>(text[at]), at}});
            }
            // The high digit comes first: "A3" gives 10, then 10 * 16 + 3 = 163.
            value = static_cast<std::uint8_t>(value * 16 + *digit);
        }
        bytes[pair] = static_cast<char>(value);
    }
    return from_tuid(bytes);
}

ClassId ClassId::from_tuid(const char* bytes) {
    ClassId id;
    for (std::size_t word = 0; word < 4; ++word) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Bytes 12 34 56 78 (hex) become 0x12345678. The cast to unsigned stops a byte of 0x80
            // or more from being sign-extended over the higher bits.
            value = (value << 8) | static_cast<std::uint8_t>(bytes[4 * word + i]);
        }
        id.words[word] = value;
    }
    return id;
}

sys::vst::Tuid ClassId::tuid() const {
    return sys::vst::make_tuid(words[0], words[1], words[2], words[3]);
}

std::string ClassId::text() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(32);
    for (std::uint32_t word : words) {
        for (int shift = 28; shift >= 0; shift -= 4) {
            out += kDigits[(word >> shift) & 0xF];
        }
    }
    return out;
}

std::string debug_text_of(const ClassId& id) {
    return "ClassId(\"" + id.text() + "\")";
}

}  // namespace kavlo::id
