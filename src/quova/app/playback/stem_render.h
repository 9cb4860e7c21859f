// Part stems rendered ahead of playback through the SoundFont, one thread a part, at the output's rate and width.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/audio/shared_pcm.h"

namespace quova_app_playback {

/// Every stem rendered, or nothing when any render fails or the flag is set.
[[nodiscard]] std::optional<std::vector<quova_audio::shared_pcm::SharedPcm>> render_stems_ahead(
    std::span<const std::vector<std::uint8_t>> stems, std::uint32_t sample_rate, std::uint16_t channels, bool reverb,
    const std::atomic<bool>* cancel);

/// The whole preparation of a MusicXML text for playback at an output's rate and width: the humanised stems, their
/// clock and channels and their audio. Nothing when the text makes no MIDI, a render fails or the flag is set.
[[nodiscard]] std::optional<PrerenderedStems> prepare_playback_stems(std::string_view musicxml,
                                                                     const Humanization& humanization, bool reverb,
                                                                     std::uint32_t sample_rate, std::uint16_t channels,
                                                                     const std::atomic<bool>* cancel);

}  // namespace quova_app_playback
