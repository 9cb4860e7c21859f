// The merged, frame-timed MIDI of a shared rack's member parts and the content signatures of those parts, from
// which a rack is frozen or exported and by which a rack's frozen audio is known to be current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/playback/stem_midis.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/rack_events.h"

namespace quova_app_playback {

/// A part and the signature of its stem.
using PartSignature = std::pair<std::size_t, std::uint64_t>;

struct PreparedRackRenderMidi {
    quova_audio::rack_worker::PreparedRackEvents events;
    TempoContext tempo;
    std::vector<PartSignature> signatures;  // in member order
    std::uint64_t longest_frames = 0;       // of the longest member stem
};

/// Identifies the MIDI content of a part: FNV-1a (64-bit) of its stem bytes.
[[nodiscard]] std::uint64_t part_signature(std::span<const std::uint8_t> stem);

/// Merges the member stems of a rack at the rate; the members in `silenced` keep their place but play nothing.
[[nodiscard]] base::Result<PreparedRackRenderMidi, std::string> prepare_rack_events_from_stems(
    std::span<const std::vector<std::uint8_t>> stems, const TempoContext& tempo,
    std::span<const quova_app_racks::RackMemberRoute> members, std::uint32_t sample_rate,
    std::span<const std::size_t> silenced);

/// The rack's merged MIDI for a score as the musician has it shaped.
[[nodiscard]] base::Result<PreparedRackRenderMidi, std::string> rack_events_for_render(
    std::string_view musicxml, const Humanization& humanization, const quova_app_racks::InstrumentRack& rack,
    std::uint32_t sample_rate);

/// The signatures of the rack's member stems, in member order.
[[nodiscard]] base::Result<std::vector<PartSignature>, std::string> rack_midi_signatures_for_render(
    std::string_view musicxml, const Humanization& humanization, const quova_app_racks::InstrumentRack& rack);

}  // namespace quova_app_playback
