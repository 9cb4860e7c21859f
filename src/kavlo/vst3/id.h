// Class identifiers: the 16-byte names of plug-in classes, held as four 32-bit words, with their text form of
// 32 upper-case hexadecimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "kavlo/vst3/sys/base.h"

namespace kavlo::id {

/// Why a text is not a class identifier. Callers word their own messages.
struct InvalidLength {
    std::size_t length = 0;  // bytes
    friend bool operator==(const InvalidLength&, const InvalidLength&) = default;
};
struct InvalidCharacter {
    std::uint8_t byte = 0;
    std::size_t index = 0;
    friend bool operator==(const InvalidCharacter&, const InvalidCharacter&) = default;
};
using ClassIdParseError = std::variant<InvalidLength, InvalidCharacter>;

struct ClassId {
    std::array<std::uint32_t, 4> words{};

    /// Parses 32 hexadecimal digits in either case.
    [[nodiscard]] static base::Result<ClassId, ClassIdParseError> from_str(std::string_view text);
    /// The identifier a factory reports: each 4-byte group read big-endian.
    [[nodiscard]] static ClassId from_tuid(const char* bytes);

    /// The 16 bytes a factory takes, each word written big-endian.
    [[nodiscard]] sys::vst::Tuid tuid() const;
    /// 32 upper-case digits, the words in order.
    [[nodiscard]] std::string text() const;

    friend bool operator==(const ClassId&, const ClassId&) = default;
    friend auto operator<=>(const ClassId&, const ClassId&) = default;
};

/// ClassId("0123...").
[[nodiscard]] std::string debug_text_of(const ClassId& id);

}  // namespace kavlo::id

template <>
struct std::hash<kavlo::id::ClassId> {
    std::size_t operator()(const kavlo::id::ClassId& id) const noexcept {
        std::size_t seed = 4;
        for (std::uint32_t word : id.words) {
            seed ^= std::hash<std::uint32_t>{}(word) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
