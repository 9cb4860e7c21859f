/*
 * Goes through the technical marks of a note in order and gives the first string text that parses,
 * so a mark with unusable text is passed over and does not end the search.
 */
#include "stavel/layout/prepare/tab_string.h"

#include <string_view>
#include <variant>

namespace stavel_layout::prepare {

namespace {

constexpr unsigned kHighestString = 255;

std::optional<std::uint8_t> string_number(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Also catches a lone "+", which is empty once its sign is gone.
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked at every digit, so the value never passes 255 * 10 + 9 = 2559 and digits of any
        // length cannot overflow.
        if (value > kHighestString) {
            return std::nullopt;
        }
    }
    if (value == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<std::uint8_t> tab_string(const stavel_model::score::Note& note) {
    for (const auto& mark : note.techniques.technical) {
        if (const auto* string = std::get_if<stavel_model::notation::technical::String>(&mark.kind)) {
            if (const auto number = string_number(string->text)) {
                return number;
            }
        }
    }
    return std::nullopt;
}

}  // namespace stavel_layout::prepare
