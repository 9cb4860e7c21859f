// What the rack and voice managers ask of the audio side once they have opened a plug-in worker: the session a
// worker must be prepared for, and the installation of racks, frozen racks and worker voices into the real-time
// engine. Also the channels by which workers that leave the engine go back to the managers' thread to be retired.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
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

/// The live session a rack is prepared against; the manager compares it with the one it prepared for.
struct RackSession {
    quova_audio::backend::NegotiatedOutputConfig output;
    std::shared_ptr<const std::vector<quova_audio::realtime_events::FramedPartEvents>> framed_events;
    quova_audio::realtime_stems::ObservedLap observed_lap;
    std::uint64_t session = 0;
    SessionTransport transport;
    std::uint32_t sample_rate = 0;
};

struct VoiceSession {
    quova_audio::realtime_stems::ObservedLap observed_lap;
    std::uint64_t session = 0;
    SessionTransport transport;
    std::uint32_t sample_rate = 0;
};

/// Installed, with the source it displaced.
struct VoiceInstalled {
    std::optional<quova_audio::realtime_stems::PartSource> displaced;
};
/// Not installed; the caller retires the voice.
struct VoiceHandedBack {
    std::unique_ptr<quova_audio::worker_voice::WorkerVoice> voice;
};
struct VoiceFailed {
    std::string text;
    std::unique_ptr<quova_audio::worker_voice::WorkerVoice> voice;
};
using VoiceInstall = std::variant<VoiceInstalled, VoiceHandedBack, VoiceFailed>;

/// Not installed: the set comes back (none only when the engine lost it).
struct FrozenRackHandedBack {
    std::optional<quova_audio::frozen_rack::FrozenRackArtifactSet> set;
};
struct FrozenRackInstalled {
    std::optional<quova_audio::frozen_rack::FrozenRackArtifactSet> previous;
};
using FrozenRackReplacement = std::variant<FrozenRackHandedBack, FrozenRackInstalled>;

class RackHost {
  public:
    virtual ~RackHost() = default;
    /// None when installed; else the install, handed back.
    virtual std::unique_ptr<quova_audio::realtime_stems::PreparedRackInstall> install_rack(
        std::unique_ptr<quova_audio::realtime_stems::PreparedRackInstall> install) = 0;
    [[nodiscard]] virtual std::optional<RackSession> rack_session() const = 0;
    virtual std::optional<quova_audio::frozen_rack::FrozenRackArtifactSet> remove_frozen_rack(
        quova_app_racks::RackId rack) = 0;
    virtual FrozenRackReplacement replace_frozen_rack(quova_audio::frozen_rack::FrozenRackArtifactSet set) = 0;
    [[nodiscard]] virtual base::Result<quova_audio::realtime_stems::RackPreparationContext, std::string>
    rack_preparation_context() const = 0;
    [[nodiscard]] virtual base::Result<quova_audio::frozen_rack::FrozenRackPreparationContext, std::string>
    frozen_rack_preparation_context() const = 0;
};

class VoiceHost {
  public:
    virtual ~VoiceHost() = default;
    virtual VoiceInstall install_voice(std::size_t part,
                                       std::unique_ptr<quova_audio::worker_voice::WorkerVoice> voice) = 0;
    [[nodiscard]] virtual std::optional<VoiceSession> voice_session() const = 0;
    virtual void retire_displaced(std::size_t part, quova_audio::realtime_stems::PartSource source) = 0;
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

/// The voice manager's job channel: retires a displaced source on the manager's thread. A closed channel hands
/// the job back.
class VoiceRetirementJobs {
  public:
    virtual ~VoiceRetirementJobs() = default;
    virtual std::optional<DisplacedSource> send(DisplacedSource job) = 0;
};

/// The rack manager's retirement channel; a closed one hands the worker back.
class RackRetirementSink {
  public:
    virtual ~RackRetirementSink() = default;
    virtual std::unique_ptr<quova_audio::rack_worker::RackWorker> retire(
        std::unique_ptr<quova_audio::rack_worker::RackWorker> rack) = 0;
};

/// The live voices and racks taken out of a coordinator before it is replaced.
struct DetachedLiveVoices {
    std::vector<std::pair<std::size_t, std::unique_ptr<quova_audio::worker_voice::WorkerVoice>>> voices;
    std::vector<std::unique_ptr<quova_audio::rack_worker::RackWorker>> racks;
    std::vector<quova_audio::frozen_rack::FrozenRackArtifactSet> frozen_racks;
    std::uint64_t lap_frames = 0;  // of the observed lap they were measured against; 0 without one
};

/// A frozen rack carried from the previous coordinator with the output its audio was made for.
struct CarriedFrozenRack {
    quova_audio::frozen_rack::FrozenRackArtifactSet set;
    quova_audio::backend::NegotiatedOutputConfig output;
};

}  // namespace quova_app_playback
