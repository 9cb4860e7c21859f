// The Standard MIDI File of the whole score that playback, freezing and export all start from: the engraving
// document's performance compiler plays the MusicXML exactly as written, the MIDI writer encodes it and the
// cleaner repairs it; the humaniser then reshapes it as the musician's playback style and controls ask.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quova/performer/interpretation.h"
#include "quova/performer/played_measure.h"
#include "quova/performer/sanitize.h"
#include "quova/performer/style.h"
#include "stavel/midi/exporter/export.h"
#include "stavel/performance/options/performance_options.h"

namespace quova_app_playback {

/// The compile options the application's performances use: the defaults, with a rolled chord's notes 1/40 of a
/// quarter apart.
[[nodiscard]] stavel_performance::options::PerformanceOptions performance_compile_options();

/// The writer's limits and settings the application uses: format 1, and room for the many control events a
/// pedalled piano piece lowers to.
[[nodiscard]] stavel_midi::exporter::MidiExportOptions performance_midi_options();

/// The plain performance of a MusicXML text, or nothing when the text does not parse, compile or encode.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> native_midi(std::string_view musicxml);

/// The plain performance repaired by the cleaner, with what it repaired and every pass it makes through a written
/// measure, in playing order, where and as long as the measure sounds (repeats unrolled; a short bar, a pickup or
/// a bar beside a whole-bar rest as long as its music): the bars the humaniser shapes the performance by.
struct CleanMidi {
    std::vector<std::uint8_t> bytes;
    quova_performer::sanitize::CleanReport report;
    std::vector<quova_performer::PlayedMeasure> played;
};
[[nodiscard]] std::optional<CleanMidi> native_midi_cleaned(std::string_view musicxml);

/// How the musician has the performance shaped: the playback style, the Swing and Expression knobs (percent) and
/// the nine interpretation layers.
struct Humanization {
    quova_performer::style::PlaybackStyle style = quova_performer::style::PlaybackStyle::Default;
    std::uint8_t swing_percent = 100;
    std::uint8_t expression_percent = 100;
    quova_performer::interpretation::InterpretationLayers layers;
    friend bool operator==(const Humanization&, const Humanization&) = default;
};

/// The shell's settings as a humanisation; a style name the humaniser does not know plays the default style. The
/// layers are in the humaniser's order: dynamics, accents, articulation, pedal, ritard, phrase, micro-timing,
/// swing, jitter.
[[nodiscard]] Humanization humanization_of(std::string_view style, std::uint8_t swing_percent,
                                           std::uint8_t expression_percent, const std::array<bool, 9>& layers);

/// The cleaned performance reshaped by the humaniser, or nothing when the score makes no MIDI. The AI pianist's
/// style follows the pianist's reference performance of the text while a model is installed.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> humanized_midi(std::string_view musicxml,
                                                                      const Humanization& humanization);

}  // namespace quova_app_playback
