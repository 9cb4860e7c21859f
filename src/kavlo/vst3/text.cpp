/*
 * Converts text between the fixed fields and UTF-16 of the plug-in interface and UTF-8 strings.
 * from_string128 finds the end of a field and leaves the conversion to from_utf16, and to_utf16
 * goes the opposite way. Unpaired surrogates turn into the replacement character instead of
 * raising an error.
 */
#include "kavlo/vst3/text.h"

#include <cstring>

#include "base/utf8.h"

namespace kavlo::text {

std::string from_fixed_utf8(const char* field, std::size_t size) {
    const void* zero = std::memchr(field, 0, size);
    // A field filled to the last byte has no zero, so its whole size counts as text.
    std::size_t length = zero == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(zero) - field);
    return base::utf8_lossy(std::string_view(field, length));
}

std::string from_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            base::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            // The low half is used up, so the loop must not see it as unpaired.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            base::append_utf8(out, base::replacement_character);
        } else {
            base::append_utf8(out, unit);
        }
    }
    return out;
}

std::string from_string128(const char16_t* units) {
    std::size_t length = 0;
    // The bound is tested first, as a full field has no terminator.
    while (length < 128 && units[length] != 0) {
        ++length;
    }
    return from_utf16(std::u16string_view(units, length));
}

std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    for (char32_t c : base::CodePoints(utf8)) {
        if (c >= 0x10000) {
            // After the subtraction 20 bits remain, ten for each surrogate.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace kavlo::text
