// The debug form of values in messages and logs: quoted texts with escapes, Some(...) and None for optional
// values, and records as `Name { field: value, ... }`.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace base {

/// True for the characters the quoted form writes as \u{hex}: controls, format characters, separators other
/// than the space, surrogates, private-use and unassigned code points, and the marks that extend the character
/// before them (which would otherwise merge with the quote or a neighbouring character).
[[nodiscard]] bool is_unprintable(char32_t c);

/// The quoted form of a text: between double quotes; backslash, double quote, tab, carriage return, line feed
/// and NUL written as \\, \", \t, \r, \n and \0; every other unprintable character as \u{hex} (lower-case hex,
/// no leading zeros); all other characters, non-ASCII letters included, as they are. An invalid byte shows as
/// \u{fffd}.
[[nodiscard]] std::string quoted(std::string_view text);

/// None when absent, otherwise Some( the quoted text ).
[[nodiscard]] std::string quoted_optional(std::optional<std::string_view> text);

/// The debug form of a float: the shortest text that reads back as the same value, always with a point or an
/// exponent: plain from 0.0001 up to 1e16 (1.0, 0.1, -2.5), an exponent outside (1e-7, 1.5e16), and inf,
/// -inf and NaN. A 32-bit float is shortest among the texts that read back as that 32-bit value.
[[nodiscard]] std::string debug_float(double value);
[[nodiscard]] std::string debug_float(float value);

/// The debug form of a value: integers in decimal, floats as `debug_float`, booleans as true and false, texts
/// quoted, optional values as Some(...) or None. Any other type provides `std::string debug_text_of(const T&)`
/// beside it (found by argument-dependent lookup).
template <class T>
[[nodiscard]] std::string debug_text(const T& value);

/// Builds the record form `Name { a: 1, b: "x" }`; a record without fields is its name alone.
class DebugRecord {
  public:
    explicit DebugRecord(std::string_view name) : text_(name) {}

    /// Adds a field whose value is already in debug form.
    DebugRecord& field_text(std::string_view name, std::string_view value_text);
    template <class T>
    DebugRecord& field(std::string_view name, const T& value) {
        return field_text(name, debug_text(value));
    }
    [[nodiscard]] std::string finish() const { return has_fields_ ? text_ + " }" : text_; }

  private:
    std::string text_;
    bool has_fields_ = false;
};

/// The tuple form `Name(value)` of a wrapped value, e.g. AudioUnitFourCc(1635085685).
template <class T>
[[nodiscard]] std::string debug_tuple(std::string_view name, const T& value) {
    std::string text(name);
    text += '(';
    text += debug_text(value);
    text += ')';
    return text;
}

template <class T>
std::string debug_text(const T& value) {
    if constexpr (std::same_as<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::integral<T>) {
        return std::to_string(value);
    } else if constexpr (std::floating_point<T>) {
        return debug_float(value);
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
        return quoted(std::string_view(value));
    } else if constexpr (requires {
                             value.has_value();
                             *value;
                         }) {
        if (!value.has_value()) {
            return "None";
        }
        std::string text = "Some(";
        text += debug_text(*value);
        text += ')';
        return text;
    } else {
        return debug_text_of(value);
    }
}

}  // namespace base
