// The Standard MIDI File of the whole score that playback, freezing and export all start from: the engraving
// document's performance compiler plays the MusicXML exactly as written and the MIDI writer encodes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "stavel/midi/exporter/export.h"

namespace quova_app_playback {

/// The writer's limits and settings the application uses: format 1, and room for the many control events a
/// pedalled piano piece lowers to.
[[nodiscard]] stavel_midi::exporter::MidiExportOptions performance_midi_options();

/// The plain performance of a MusicXML text, or nothing when the text does not parse, compile or encode.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> native_midi(std::string_view musicxml);

}  // namespace quova_app_playback
