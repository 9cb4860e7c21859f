// Hands the syllables of w: lines and the symbols of s: lines to the notes they belong to: each block of adjacent
// lines covers the notes written since the previous block, and bars in the line jump to the next measure.
#pragma once

#include <cstdint>
#include <vector>

#include "orvik/lower/multi_voice.h"
#include "orvik/model/timeline.h"

namespace orvik_core::lower::align {

enum class RefTarget : std::uint8_t { Main, Overlay };

/// One event that can carry a syllable or a symbol.
struct AlignableRef {
    RefTarget target = RefTarget::Main;
    std::size_t segment = 0;  ///< the overlay segment, for overlay events
    std::size_t event = 0;
    std::size_t measure = 0;
    std::uint64_t line = 0;
    std::uint32_t ordinal = 0;
};

void align_lyrics(std::vector<model::VoiceTimeline>& timelines, const std::vector<VoicedLyricLine>& lines,
                  std::vector<diagnostic::Diagnostic>& diagnostics);
void align_symbols(std::vector<model::VoiceTimeline>& timelines, const std::vector<VoicedSymbolLine>& lines,
                   std::vector<diagnostic::Diagnostic>& diagnostics);

/// The lead notes of a timeline, main events then overlays per measure, stably sorted by ordinal.
[[nodiscard]] std::vector<AlignableRef> alignable_refs(const std::vector<model::VoiceMeasureTimeline>& measures);

/// Appends a lyric to the referenced event, folding in its lyric-extend and lyric-duplicate facts.
void attach_lyric(std::vector<model::VoiceMeasureTimeline>& measures, const AlignableRef& ref,
                  model::AlignedLyric lyric);

}  // namespace orvik_core::lower::align
