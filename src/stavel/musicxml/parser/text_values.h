// The text forms every element reader shares: name tables, trimming, the quoted form of source values in reader notes,
// and the exact decimal syntax of MusicXML values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/debug_text.h"
#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace stavel_musicxml::parser {

using base::parse_float;
using base::parse_integer;
using base::trim;

/// The value a name-to-value table gives `name`; none when the table does not name it.
template <class T, std::size_t N>
[[nodiscard]] std::optional<T> lookup(const std::array<std::pair<std::string_view, T>, N>& table,
                                      std::string_view name) {
    for (const auto& [text, value] : table) {
        if (text == name) {
            return value;
        }
    }
    return std::nullopt;
}

/// Decodes the UTF-8 character at `at` and moves `at` past it; an invalid sequence decodes as U+FFFD.
[[nodiscard]] inline char32_t next_code_point(std::string_view text, std::size_t& at) {
    base::Utf8Step step = base::decode_utf8(text, at);
    at += step.length;
    return step.code_point;
}

/// A source value as messages show it (the quoted form), and a value that may be missing (None or Some(...)).
[[nodiscard]] inline std::string quote(std::string_view value) {
    return base::quoted(value);
}
[[nodiscard]] inline std::string quote_optional(std::optional<std::string_view> value) {
    return base::quoted_optional(value);
}

/// The exact value of a decimal text as an unreduced fraction (numerator, power-of-ten denominator).
struct DecimalFraction {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
};

/// An exact decimal: trimmed; one optional sign, digits, at most one point, at most 18 fraction digits, no exponent.
[[nodiscard]] std::optional<DecimalFraction> parse_decimal(std::string_view text);

}  // namespace stavel_musicxml::parser
