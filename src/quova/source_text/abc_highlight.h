// Colouring ABC: the notation library's parser marks the text's surface and music tokens, which are tiled
// into runs of one colour each (music tokens over surface tokens, later spans over earlier ones), and its
// diagnostics underline the runs they cover in the colour of their severity.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quova/source_text/highlight_segment.h"

namespace quova_source_text::abc_highlight {

/// A coloured byte range with the priority by which it wins over spans it overlaps.
struct ColourSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t colour = 0;
    std::uint8_t priority = 0;
};

struct ColourRun {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t colour = 0;
    bool operator==(const ColourRun&) const = default;
};

/// Runs that cover the whole text without gaps: where spans overlap, the higher priority wins and among equal
/// priorities the later span; bytes no span covers take `default_colour`.
[[nodiscard]] std::vector<ColourRun> tile(std::size_t text_len, const std::vector<ColourSpan>& spans,
                                          std::uint32_t default_colour);
/// Splits the runs where underline spans cover them.
[[nodiscard]] std::vector<HighlightSegment> apply_underlines(const std::vector<ColourRun>& tiles,
                                                             const std::vector<ColourSpan>& underlines);
/// The segments of a whole ABC text.
[[nodiscard]] std::vector<HighlightSegment> abc_layout_segments(std::string_view text, const HighlightColours& colours);

}  // namespace quova_source_text::abc_highlight
