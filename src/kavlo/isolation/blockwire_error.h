// The one error of every per-lap payload decoder: which check failed, with the numbers it compared.
#pragma once

#include <cstdint>
#include <string>

namespace kavlo_isolation::blockwire {

struct BlockWireError {
    // Eight bytes wide so that the record has no padding to copy.
    enum class Kind : std::uint64_t {
        Truncated,               // needed, actual (bytes)
        BadKind,                 // expected, actual (kind byte)
        ChannelsMismatch,        // expected, actual
        FramesMismatch,          // expected, actual
        OutputTooSmall,          // needed, actual (entries)
        CountExceeded,           // max, actual
        InvalidDiscriminant,     // field, value
        OutOfRange,              // field, value, maximum
        InvalidNormalizedValue,  // number
        InvalidFiniteValue,      // field, number
        Overflow,
    };
    Kind kind = Kind::Overflow;
    const char* field = "";    // a fixed field name, for the cases that name one
    std::uint64_t first = 0;   // needed, expected, max or value
    std::uint64_t second = 0;  // actual or maximum
    double number = 0.0;

    static BlockWireError truncated(std::uint64_t needed, std::uint64_t actual) {
        return {Kind::Truncated, "", needed, actual, 0.0};
    }
    static BlockWireError bad_kind(std::uint8_t expected, std::uint8_t actual) {
        return {Kind::BadKind, "", expected, actual, 0.0};
    }
    static BlockWireError pair(Kind kind, std::uint64_t expected, std::uint64_t actual) {
        return {kind, "", expected, actual, 0.0};
    }
    static BlockWireError discriminant(const char* field, std::uint32_t value) {
        return {Kind::InvalidDiscriminant, field, value, 0, 0.0};
    }
    static BlockWireError out_of_range(const char* field, std::uint64_t value, std::uint64_t maximum) {
        return {Kind::OutOfRange, field, value, maximum, 0.0};
    }
    static BlockWireError not_normalized(double value) { return {Kind::InvalidNormalizedValue, "", 0, 0, value}; }
    static BlockWireError not_finite(const char* field, double value) {
        return {Kind::InvalidFiniteValue, field, 0, 0, value};
    }
    static BlockWireError overflow() { return {}; }

    friend bool operator==(const BlockWireError& a, const BlockWireError& b);
};

/// The structural form: `Truncated { needed: 16, actual: 3 }`, `OutOfRange { field: "event.channel", ... }`.
[[nodiscard]] std::string debug_text_of(const BlockWireError& error);

}  // namespace kavlo_isolation::blockwire
