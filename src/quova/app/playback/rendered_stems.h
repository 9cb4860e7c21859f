// What a playback refresh prepares off the UI thread for real-time playback: the score's stems, their clock and
// tempo, the instrument of every part, and the output geometry the preparation was made for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quova/app/playback/performance_midi.h"
#include "quova/app/playback/stem_midis.h"
#include "quova/app/playback/stem_routing.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/shared_pcm.h"
#include "quova/audio/tempo.h"

namespace quova_app_playback {

/// Large: whoever replaces one hands it to the large-data retirement.
struct RenderedStems {
    quova_audio::tempo::BeatClock beat_clock;
    TempoContext tempo;
    std::vector<std::vector<std::uint8_t>> stem_midis;
    /// One slot a stem. Every part sounds live in real-time playback, so none is rendered ahead and each is empty.
    std::vector<quova_audio::shared_pcm::SharedPcm> pcms;
    std::optional<StemVstRouting> routing;
    std::size_t channels = 0;
    std::uint32_t sample_rate = 0;
    bool reverb = false;
};

/// The whole preparation for playback at an output's rate and width; nothing when cancelled or when the score
/// makes no MIDI.
[[nodiscard]] std::optional<RenderedStems> render_stems_with_mode(
    std::string_view musicxml, bool reverb, const Humanization& humanization, std::uint32_t sample_rate,
    std::size_t channels, std::span<const std::optional<quova_app_racks::PartInstrument>> assigned,
    std::span<const std::optional<quova_audio::shared_pcm::SharedPcm>> frozen, const std::atomic<bool>* cancel);

}  // namespace quova_app_playback
