// Builds real-time playback for a prepared score: opens the output with a real-time engine whose part sources
// follow each part's instrument, then installs again the live worker voices carried over from the previous
// coordinator that still fit, so that a plug-in worker is not reopened when nothing about it changed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/carried_voices.h"
#include "quova/app/playback/stem_midis.h"
#include "quova/app/playback/stem_routing.h"
#include "quova/audio/backend.h"
#include "quova/audio/live_voice.h"
#include "quova/audio/output_selection.h"
#include "quova/audio/realtime_stems.h"
#include "quova/audio/shared_pcm.h"
#include "quova/audio/tempo.h"
#include "quova/audio/worker_voice.h"

namespace quova_app_playback {

/// The block an in-process instrument renders in real-time playback.
inline constexpr std::size_t kInProcessVoiceBlock = 256;

/// The parts' MIDI, instruments and timing that a real-time engine is built from.
struct RealtimeScore {
    quova_audio::tempo::BeatClock beat_clock;
    TempoContext tempo;
    std::span<const std::vector<std::uint8_t>> stems;
    std::span<const std::optional<PartRenderTarget>> targets;
    bool reverb = false;
    /// Audio rendered ahead, with the geometry it was made for; none when every part plays live.
    std::span<const quova_audio::shared_pcm::SharedPcm> slots;
    std::uint32_t slot_sample_rate = 0;
    std::size_t slot_channels = 0;
};

struct RealtimeBuild {
    std::uint64_t live = 0;  // 1 when the backend was built and the engine builder completed
    SessionTransport transport;
    std::uint64_t session = 0;
    std::vector<std::optional<quova_audio::live_voice::VoiceControl>> voice_controls;  // one a part
    PartStatusBoard part_status;
    std::vector<quova_app_racks_voices::AdoptedVoice> adopted_voices;
    std::vector<DisplacedSource> displaced;
    base::Result<std::unique_ptr<quova_audio::backend::AudioOutputBackend>, quova_audio::backend::AudioBackendError>
        backend = base::fail(quova_audio::backend::AudioBackendError{});
    std::shared_ptr<const std::vector<quova_audio::realtime_events::FramedPartEvents>> framed_events;
    std::uint64_t fixed_audio_parts = 0;  // parts that play frozen audio
};

/// Opens real-time playback of the score on the selected output and adopts the carried voices that fit.
[[nodiscard]] RealtimeBuild realtime_backend(const quova_audio::backend::OutputSelection& selection,
                                             const RealtimeScore& score, std::vector<CarriedVoice> carried);

/// The statement shown for a default instrument that does not play in stereo.
[[nodiscard]] std::string stereo_voice_refusal(std::size_t channels);

/// The process-wide session counter's next value.
[[nodiscard]] std::uint64_t next_realtime_session();

}  // namespace quova_app_playback
