// What lies between and below lyric syllables once they are placed: the hyphens of a word's gap, the extender line
// of one system's piece of a melisma, and how far each verse of a block must drop so that verses keep apart.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "stavel/layout/annotations/text_object.h"

namespace stavel_layout::lyrics {

using annotations::PreparedTextObject;
using annotations::TextSceneError;

/// Lengths in staff spaces.
struct LyricLineMetrics {
    double hyphen_min_gap = 0.4;  ///< a narrower gap gets no hyphen; twice this is taken off when counting
    double hyphen_spacing = 6.0;  ///< the distance one hyphen serves
    double extender_start_gap = 0.25;
    double extender_end_gap = 0.3;
    double extender_offset = 0.2;     ///< the line lies this far below the baseline
    double extender_thickness = 0.0;  ///< the font's lyric line thickness

    /// The gaps finite and not negative, spacing and thickness finite and positive, the offset finite.
    [[nodiscard]] bool is_valid() const;
};

/// The metrics lyrics are drawn with: the standard gaps and the font's lyric line thickness.
[[nodiscard]] LyricLineMetrics standard_lyric_line_metrics(const metrics::EngravingMetrics& font);

/// At most this many hyphens are drawn in one gap; a gap that asks for more records the overflow.
inline constexpr std::uint64_t kMaximumHyphensPerGap = 2;

/// The hyphens between the syllable `syllable` (whose styles the hyphen takes) and the next, in the gap from
/// `start` to `end` on `baseline`: one per `hyphen_spacing` of the gap, at most two, spread evenly. Nothing when the
/// gap is narrower than `hyphen_min_gap`.
[[nodiscard]] base::Result<std::optional<PreparedTextObject>, TextSceneError> prepare_lyric_hyphens(
    const metrics::EngravingMetrics& font, annotations::ObjectKey key, annotations::ObjectOwner owner,
    const annotations::StyledText& syllable, const LyricLineMetrics& line, double size, double baseline, double start,
    double end);

/// The extender line of one piece of a melisma from `start` to `end`, inset by the start and end gaps, below the
/// baseline. Nothing when the insets leave no line.
[[nodiscard]] base::Result<std::optional<PreparedTextObject>, TextSceneError> prepare_lyric_extender(
    annotations::ObjectKey key, annotations::ObjectOwner owner, std::optional<annotations::Rgba> colour,
    const LyricLineMetrics& line, double baseline, double start, double end);

/// One placed syllable as verse stacking sees it.
struct LyricVerseSpan {
    std::string label;  ///< the verse's label
    std::size_t part = 0;
    double baseline = 0.0;
    double ascent = 0.0;   ///< baseline above the top of the ink, at least 0
    double descent = 0.0;  ///< bottom of the ink below the baseline, at least 0
    std::uint8_t staff = 0;
};

/// The downward shift of each span. Runs of spans of one part and staff form blocks, and runs of one label within a
/// block form verse lines; each line drops until it clears the line before it by 0.25, and never rises above it.
[[nodiscard]] std::vector<double> lyric_verse_block_shifts(std::span<const LyricVerseSpan> spans);

}  // namespace stavel_layout::lyrics
