// A coloured byte range of a highlighted text, as the source editors' layouters take it, and the palette
// colours the highlighters paint with.
#pragma once

#include <cstdint>
#include <vector>

namespace quova_source_text {

enum class SegmentKind : std::uint8_t { Plain, Underlined };

/// Colours are 24-bit RGB (0xRRGGBB), drawn opaque.
struct HighlightSegment {
    SegmentKind kind = SegmentKind::Plain;
    /// The underline's colour; meaningful when underlined.
    std::uint32_t underline = 0;
    /// Byte offsets into the highlighted text, on character boundaries, start < end.
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t colour = 0;
    bool operator==(const HighlightSegment&) const = default;
};

/// The colour roles of the active palette that highlighting uses.
struct HighlightColours {
    std::uint32_t primary_text = 0xEDF1F7;
    std::uint32_t secondary_text = 0x8793A6;
    std::uint32_t muted_text = 0x5F6B7D;
    std::uint32_t warning = 0xFFD04D;
    std::uint32_t accent_blue = 0x4DA3FF;
    std::uint32_t accent_violet = 0xA78BFA;
    std::uint32_t info = 0x7DD3FC;
    std::uint32_t accent_pink = 0xEC4899;
    std::uint32_t ok = 0x6EE7A8;
    std::uint32_t error = 0xFF6B7A;
    bool operator==(const HighlightColours&) const = default;
};

}  // namespace quova_source_text
