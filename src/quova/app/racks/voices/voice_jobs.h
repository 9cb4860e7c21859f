// The messages between the voice and rack managers on the UI thread and the voice coordinator thread that owns
// every plug-in worker's control: the jobs it is sent, the results it sends back, and the worker control it
// keeps for each running worker.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "kavlo/audio_unit/editor.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/manager/rack_manager.h"
#include "quova/audio/rack_install.h"
#include "quova/audio/realtime_stems.h"
#include "quova/audio/voice_retirement.h"
#include "quova/audio/worker_voice.h"
#include "quova/audio/worker_voice_control.h"

namespace quova_app_racks_voices {

using quova_app_racks::RackId;
using quova_app_racks_manager::CoordinatorRackResult;
using quova_app_racks_manager::RackIdentityResult;
using quova_app_racks_manager::RetirementFence;
using quova_audio::realtime_stems::PartSource;
using quova_audio::voice_retirement::WorkerRetirementReport;
using quova_audio::worker_voice::WorkerVoice;
using WorkerVoicePtr = std::unique_ptr<WorkerVoice>;

/// Whose worker a control belongs to: a part's dedicated voice, or a rack.
struct DedicatedPart {
    std::size_t part = 0;
    friend auto operator<=>(const DedicatedPart&, const DedicatedPart&) = default;
};
struct RackOwner {
    RackId rack = 0;
    friend auto operator<=>(const RackOwner&, const RackOwner&) = default;
};
using WorkerOwnerKey = std::variant<DedicatedPart, RackOwner>;
/// DedicatedPart(3) or Rack(12).
[[nodiscard]] std::string owner_debug_text(const WorkerOwnerKey& owner);

/// What a running plug-in is told about the track its channel serves.
struct PluginChannelContext {
    std::string name;
    std::optional<std::uint32_t> color;  // ARGB, alpha 0xFF
    friend bool operator==(const PluginChannelContext&, const PluginChannelContext&) = default;
};
enum class ChannelContextOutcome : std::uint8_t { Delivered, Unsupported, Failed };

/// The instrument's factory presets and, when one was applied, the state it gave.
using FactoryPresetReply = base::Result<quova_audio::worker_voice::AudioUnitFactoryPresetProbe, std::string>;

/// The control side of one worker process: through it the worker is finished, asked for presets and told its
/// channel context. Finishing may block; only the coordinator does it.
class WorkerVoiceControl {
  public:
    virtual ~WorkerVoiceControl() = default;
    /// Ends the worker once its voice has gone quiet; what its control's finish returned, or none when it did not
    /// end in order.
    virtual std::optional<quova_audio::voice_retirement::WorkerFinishOutcome> finish() = 0;
    virtual ChannelContextOutcome set_channel_context(const PluginChannelContext& context) = 0;
    /// Lists the factory presets; with `apply`, selects that preset first and captures the state it gives.
    virtual FactoryPresetReply audio_unit_factory_presets(std::optional<std::int32_t> apply) = 0;
    /// The program identities the worker reported when it opened; taken once.
    virtual RackIdentityResult take_program_identities() = 0;
    /// The plug-in's audio output buses as the worker reported them when it opened, in bus order; a rack's
    /// confirmed output layout is written into the catalog with them.
    [[nodiscard]] virtual std::vector<quova_app_catalog::RackAudioBusEvidence> output_bus_evidence() const = 0;
};
using WorkerControlPtr = std::unique_ptr<WorkerVoiceControl>;

/// The session values a worker is opened against, passed through unchanged.
struct SessionValues {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};

/// What a worker is opened with.
struct VoiceOpenRequest {
    std::filesystem::path bundle_path;
    std::string class_uid;  // may be empty
    std::chrono::nanoseconds half_block{0};
    std::size_t part = 0;
    std::uint64_t generation = 0;
    quova_app_racks::SharedComponent component;
    std::optional<quova_app_racks::SharedPluginState> state;
    std::uint64_t state_hash = 0;
    std::uint64_t lap_frames = 0;
    SessionValues session_values;
    std::uint32_t sample_rate = 0;
};

/// A worker's control and voice, opened together.
struct OpenedWorker {
    WorkerControlPtr control;
    WorkerVoicePtr voice;
};
/// Opens one worker process; runs on a bootstrap thread and may take as long as the plug-in does.
using VoiceOpener = std::function<base::Result<OpenedWorker, std::string>(const VoiceOpenRequest&)>;

/// A rack's open, or the re-preparation of its running worker, as the rack manager's dispatch builds it.
struct CoordinatorRackOpenRequest {
    WorkerControlPtr carried_control;  // attached by the coordinator
    std::unique_ptr<quova_audio::rack_worker::RackWorker> carried_worker;
    VoiceOpenRequest open;  // the plug-in, state and session for a new worker
    RackId rack = 0;
    std::uint64_t generation = 0;
    std::uint64_t route_signature = 0;
    std::shared_ptr<const std::vector<quova_audio::realtime_events::FramedPartEvents>> events;
    std::vector<quova_audio::realtime_stems::RackInstallMember> members;
    std::vector<quova_audio::rack_worker::RackOutputRoute> output_routes;
    quova_audio::realtime_stems::RackPreparationContext context;

    CoordinatorRackOpenRequest() = default;
    CoordinatorRackOpenRequest(CoordinatorRackOpenRequest&&) noexcept = default;
    CoordinatorRackOpenRequest& operator=(CoordinatorRackOpenRequest&&) noexcept = default;
    /// A request dropped with a running worker still in it retires that worker.
    ~CoordinatorRackOpenRequest();
};
using RackOpenRequestPtr = std::unique_ptr<CoordinatorRackOpenRequest>;

namespace job {
struct OpenVoice {
    VoiceOpenRequest request;
};
struct OpenRack {
    RackOpenRequestPtr request;
};
struct RetireSource {
    std::size_t part = 0;
    PartSource source;
};
struct RetireRack {
    std::unique_ptr<quova_audio::rack_worker::RackWorker> worker;
    RetirementFence done;
};
struct Fence {
    RetirementFence flag;
};
struct FactoryPresets {
    base::Sender<FactoryPresetReply> reply;
    std::size_t part = 0;
    std::optional<std::int32_t> apply;  // the factory preset to select before answering
};
struct ChannelContext {
    WorkerOwnerKey owner;
    PluginChannelContext context;
};
struct Shutdown {};
}  // namespace job
using ThreadJob = std::variant<job::OpenVoice, job::OpenRack, job::RetireSource, job::RetireRack, job::Fence,
                               job::FactoryPresets, job::ChannelContext, job::Shutdown>;

namespace result {
struct VoiceOpened {
    std::size_t part = 0;
    std::uint64_t generation = 0;
    std::uint64_t state_hash = 0;
    WorkerVoicePtr voice;
    RackIdentityResult programs;
};
struct VoiceFailed {
    std::size_t part = 0;
    std::uint64_t generation = 0;
    std::string message;
};
struct Retired {
    WorkerOwnerKey owner;
    std::uint64_t generation = 0;
    WorkerRetirementReport report;
};
struct Rack {
    CoordinatorRackResult result;
};
}  // namespace result
using ThreadResult = std::variant<result::VoiceOpened, result::VoiceFailed, result::Retired, result::Rack>;

/// A fence that is already passed: the coordinator is gone, so nothing is left to wait for.
[[nodiscard]] RetirementFence passed_fence();

/// Retires a worker voice on the calling thread and then finishes its control, when there is one and the worker
/// went quiet without a fault; otherwise the control is released with the worker.
std::optional<WorkerRetirementReport> retire_worker_with_control(WorkerVoicePtr voice, WorkerControlPtr control);

}  // namespace quova_app_racks_voices
