/*
 * Steps through text by whole decoded characters, so `from` must lie on a character boundary; past
 * the end it yields `text.size()`.
 */
#include "orvik/syntax/chars.h"

namespace orvik_core::chars {

std::size_t find_white_space(std::string_view text, std::size_t from) {
    std::size_t pos = from;
    while (pos < text.size()) {
        const Decoded decoded = decode_at(text, pos);
        if (is_white_space(decoded.value)) {
            return pos;
        }
        pos += decoded.length;
    }
    return text.size();
}

}  // namespace orvik_core::chars
