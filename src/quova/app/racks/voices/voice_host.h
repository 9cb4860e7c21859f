// What the voice manager reads of the shell and asks of the audio side: the document's racks, instruments and
// track rows, and the realtime engine that plays each part's source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quova/app/racks/part_status.h"
#include "quova/app/racks/voices/voice_jobs.h"

namespace quova_app_racks_voices {

/// One track row as the plug-in's channel context names it.
struct PartRow {
    std::string name;
    std::uint32_t color = 0;  // RGB; the alpha is forced to opaque
};

/// The shell as the voice manager reads it during one frame.
struct VoiceShellView {
    std::span<const quova_app_racks::InstrumentRack> racks;
    /// Each part's plug-in instrument as the first rack routing it projects it; none for the built-in synthesiser.
    std::span<const std::optional<quova_app_racks::PartInstrument>> instruments;
    std::span<const PartRow> rows;
    const std::set<std::size_t>* frozen_parts = nullptr;  // parts played from a frozen render
    std::uint64_t routing_revision = 0;

    [[nodiscard]] bool frozen(std::size_t part) const {
        return frozen_parts != nullptr && frozen_parts->contains(part);
    }
    [[nodiscard]] const quova_app_racks::PartInstrument* instrument(std::size_t part) const {
        return part < instruments.size() && instruments[part] ? &*instruments[part] : nullptr;
    }
};

/// The realtime session a dedicated voice is opened for.
struct VoiceSession {
    std::uint64_t identity = 0;
    quova_audio::realtime_stems::ObservedLap lap;
    std::uint32_t sample_rate = 0;
    SessionValues values;
};

/// A live voice the host carried into a new engine, for the manager to take back.
struct AdoptedVoice {
    std::size_t part = 0;
    std::filesystem::path bundle_path;
    std::string class_uid;
    quova_audio::worker_voice::VoiceFault fault_probe{std::nullopt};
    std::uint64_t state_hash = 0;
    std::uint64_t lap_frames = 0;
};

namespace install {
struct Installed {
    std::optional<PartSource> displaced;
};
/// No realtime engine took it (or the part already had a live worker voice); the voice comes back.
struct Refused {
    WorkerVoicePtr voice;
};
struct Failed {
    std::string message;
    WorkerVoicePtr voice;
};
}  // namespace install
using VoiceInstallOutcome = std::variant<install::Installed, install::Refused, install::Failed>;

class VoiceHost {
  public:
    virtual ~VoiceHost() = default;
    virtual VoiceInstallOutcome install_voice(std::size_t part, WorkerVoicePtr voice) = 0;
    [[nodiscard]] virtual std::optional<VoiceSession> voice_session() const = 0;
    /// Retires a source the engine gave back; worker voices go to the coordinator on the host's job sender.
    virtual void retire_displaced(std::size_t part, PartSource source) = 0;
    [[nodiscard]] virtual bool has_job_sender() const = 0;
    virtual void set_job_sender(base::Sender<ThreadJob> jobs) = 0;
    [[nodiscard]] virtual std::vector<AdoptedVoice> take_adopted_voices() = 0;
    [[nodiscard]] virtual bool has_realtime_engine() const = 0;
    /// Plays silence for the part; the source it played before comes back.
    virtual std::optional<PartSource> swap_to_silence(std::size_t part) = 0;
    /// One frozen render fewer is installed (never below none).
    virtual void lower_frozen_count() = 0;
    [[nodiscard]] virtual quova_app_racks::PartStatusBoard& part_status_board() = 0;
};

}  // namespace quova_app_racks_voices
