// What the audio side offers beyond the rack and voice managers' hosts: the frozen audio of single parts, and the
// live voices and racks carried from one coordinator to the next when playback is rebuilt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/app/freeze/freeze_stamp.h"
#include "quova/app/playback/carried_voices.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/frozen_rack.h"
#include "quova/audio/output_selection.h"
#include "quova/audio/rack_worker.h"
#include "quova/audio/realtime_stems.h"
#include "quova/audio/shared_pcm.h"
#include "quova/audio/worker_voice.h"

namespace quova_app_playback {

inline constexpr std::string_view kNoRealtimeBackend = "no realtime backend";

/// The tempo and meter a real-time session started with.
struct SessionTransport {
    double beats_per_minute = 120.0;
    std::uint32_t numerator = 4;
    std::uint32_t denominator = 4;
    friend bool operator==(const SessionTransport&, const SessionTransport&) = default;
};

/// Where a part's frozen audio goes in and out of the playing engine; without a real-time backend nothing moves.
class FrozenPartHost {
  public:
    virtual ~FrozenPartHost() = default;
    /// Plays the PCM as the part's source; the source it displaces is retired, and a part that did not play frozen
    /// audio before counts as one more part of fixed audio. A refused swap retires what it hands back.
    virtual void install_frozen_part(std::size_t part, quova_audio::shared_pcm::SharedPcm pcm) = 0;
    /// Silences the part until its live voice returns; frozen audio it displaces counts one part of fixed audio
    /// less.
    virtual void silence_part(std::size_t part) = 0;
};

/// The live voices and racks taken out of a coordinator before it is replaced.
struct DetachedLiveVoices {
    std::vector<std::pair<std::size_t, std::unique_ptr<quova_audio::worker_voice::WorkerVoice>>> voices;
    std::vector<std::unique_ptr<quova_audio::rack_worker::RackWorker>> racks;
    std::vector<quova_audio::frozen_rack::FrozenRackArtifactSet> frozen_racks;
    std::uint64_t lap_frames = 0;  // of the observed lap they were measured against; 0 without one
};

/// A frozen rack kept outside any coordinator: taken out of one being replaced, or restored with a session, until
/// the next adopts it. `authority` is what it was rendered under; its `output` is the output the audio was made
/// for, which the adopting coordinator must have.
struct CarriedFrozenRack {
    quova_audio::frozen_rack::FrozenRackArtifactSet set;
    quova_app_freeze::FrozenRackAuthority authority;
    std::uint64_t block_frames = 0;  // of the device callback it was rendered for
};

}  // namespace quova_app_playback
