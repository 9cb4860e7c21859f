// The road a score takes in the application, for the fuzz targets: MusicXML read into the engraving score, laid
// out into pages by the application's painter, and compiled with the application's options into a performance
// written as a Standard MIDI File and cleaned.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quova_fuzz {

/// The Standard MIDI File the application plays a MusicXML text as; nothing when it gives no performance.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> midi_of(std::string_view musicxml);

/// Reads, lays out and plays one MusicXML text. Failures the readers and the engraver report are answers, not
/// faults: only a crash, a sanitizer report or a broken invariant stops the fuzzer.
void engrave_and_play(std::string_view musicxml);

}  // namespace quova_fuzz
