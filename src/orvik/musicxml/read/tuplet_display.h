// How a tuplet's bracket and numbers are shown, kept in ABC as one decoration on the note:
// "musicxml-tuplet-detail-v1-b" BRACKET ["-a" DETAIL "-n" DETAIL], each DETAIL being NUMBER "-" TYPE "-" DOTS.
// This is the reading side; the writer recognises the same name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvik_core::musicxml::notation {

/// One `<tuplet-actual>` or `<tuplet-normal>` as read, not yet checked.
struct TupletDetailText {
    std::string number;
    std::string type;
    std::uint8_t dots = 0;
};

/// The carrier name for a tuplet's `bracket` attribute and its two details; none when they have no carrier
/// (an unknown bracket word, one detail without the other, a bad number or note type, or nothing at all).
[[nodiscard]] std::optional<std::string> tuplet_display_decoration_name(std::optional<std::string_view> bracket,
                                                                        const std::optional<TupletDetailText>& actual,
                                                                        const std::optional<TupletDetailText>& normal);

}  // namespace orvik_core::musicxml::notation
