// The voice manager: the lifecycle of dedicated live voices, one plug-in worker per part installed as that
// part's source. Driven once per frame on the UI thread, it decides which parts get a voice, opens them one at
// a time through the coordinator thread, installs what opened for the current request, retires what is
// replaced, stopped or faulted, and keeps every part's play status. It never waits for the coordinator.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/thread.h"
#include "quova/app/racks/voices/voice_coordinator.h"
#include "quova/app/racks/voices/voice_host.h"

namespace quova_app_racks_voices {

using Clock = std::chrono::steady_clock;

/// Retirement reports kept; older ones are dropped and counted.
inline constexpr std::size_t kKeptRetirements = 64;
/// The budget a voice open is shown with: the host sets no deadline of its own.
inline constexpr std::chrono::seconds kVoiceOpenShownLimit{3600};
/// Live voices opened for another block size are reopened once the new size held this many ticks.
inline constexpr std::uint32_t kVoiceLapRotationTicks = 12;

enum class PartPhaseKind : std::uint8_t { Opening, Live, Failed, OverBudget };

struct PartPhase {
    std::optional<quova_audio::worker_voice::VoiceFault> fault_probe;  // only while Live
    PartPhaseKind kind = PartPhaseKind::Opening;
    std::uint64_t lap_frames = 0;  // Live: the block size it was opened for; 0 when none was observed
    std::filesystem::path bundle_path;
    std::string class_uid;
    std::uint64_t state_hash = 0;
    std::uint64_t generation = 0;
    std::optional<RetirementFence> teardown;  // the last retirement of this part's voice
};

struct QueuedOpen {
    std::filesystem::path bundle_path;
    std::string class_uid;
    Clock::time_point queued_at;
    std::size_t part = 0;
    std::uint64_t generation = 0;
    quova_app_racks::SharedComponent component;
    std::optional<quova_app_racks::SharedPluginState> state;
};

struct InFlightOpen {
    std::filesystem::path bundle_path;
    Clock::time_point started;
    std::size_t part = 0;
    std::uint64_t generation = 0;
    std::uint64_t lap_frames = 0;
};

/// A voice that opened after its part had moved on, kept until its retirement passes.
struct StaleOpenRetirement {
    std::filesystem::path bundle_path;
    Clock::time_point started;
    RetirementFence fence;
    std::size_t part = 0;
    std::uint64_t generation = 0;
};

/// The program identities an installed voice reported, for the part's verified instrument identity.
struct DedicatedIdentityUpdate {
    RackIdentityResult programs;
    std::size_t part = 0;
    std::uint64_t generation = 0;
    std::uint64_t state_hash = 0;
};

struct VoiceTelemetrySnapshot {
    std::vector<result::Retired> retirements;  // oldest first
    std::uint64_t dropped_retirements = 0;
    std::size_t opening = 0;
    std::size_t live = 0;
    std::size_t over_budget = 0;
    std::size_t pending_teardowns = 0;
};

namespace voice_job {
struct Open {
    std::filesystem::path bundle_path;
    std::string class_uid;
    std::size_t part = 0;
    quova_app_racks::SharedComponent component;
    std::optional<quova_app_racks::SharedPluginState> state;
    std::uint64_t generation = 0;

    /// An open of the part's instrument; the state is kept only when it holds bytes.
    [[nodiscard]] static Open open_shared(std::size_t part, const quova_app_racks::PartInstrument& instrument);
};
struct Stop {
    std::size_t part = 0;
    std::uint64_t generation = 0;
};
}  // namespace voice_job
using VoiceJob = std::variant<voice_job::Open, voice_job::Stop>;

/// True when a rack that routes a member to the part is invalid.
[[nodiscard]] bool rack_assignment_invalid(const VoiceShellView& shell, std::size_t part);

class VoiceManager {
  public:
    /// Starts the coordinator thread "quova-voices" with these openers.
    explicit VoiceManager(WorkerOpeners openers);
    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;
    /// Tells the coordinator to shut down and joins it on a detached thread.
    ~VoiceManager();

    // ---- The frame ----

    void tick(VoiceHost& host, const VoiceShellView& shell);
    /// Tells running workers which track each channel serves, when that changed; `racks` are the installed rack
    /// workers with their worker generations.
    void sync_channel_contexts(const VoiceShellView& shell, std::span<const std::pair<RackId, std::uint64_t>> racks);

    // ---- Requests ----

    /// Posts a job for the next tick under a fresh generation.
    void submit(VoiceJob job) const;
    /// Asks for the part's dedicated voice as the shell routes it now.
    void open_from_routing(std::size_t part, const VoiceShellView& shell) const;
    void set_admitted_parts(std::vector<std::size_t> parts);
    /// Hands a rack open to the coordinator; the request comes back when the coordinator is gone.
    [[nodiscard]] std::optional<RackOpenRequestPtr> submit_rack_open(RackOpenRequestPtr request);
    /// A flag the coordinator sets once every job sent before it is handled; already set without a coordinator.
    [[nodiscard]] RetirementFence fence();
    /// Retires a source the manager took out of the engine.
    void retire(std::size_t part, PartSource source);
    /// A fence for the part's last retirement, kept as the phase's teardown.
    RetirementFence record_teardown(std::size_t part);
    /// Asks the part's running instrument for its factory presets; with `apply`, it selects that preset and
    /// answers with the state it then has.
    [[nodiscard]] base::Receiver<FactoryPresetReply> request_audio_unit_factory_presets(
        std::size_t part, std::optional<std::int32_t> apply);
    /// The rack manager's way of retiring its workers through the coordinator.
    [[nodiscard]] CoordinatorRetirementSink rack_retirement_sink() const { return CoordinatorRetirementSink(jobs_); }

    // ---- Queries ----

    [[nodiscard]] bool holds_voice(std::size_t part) const;
    [[nodiscard]] std::size_t open_voice_count() const;
    /// The part's old worker is gone: no open in flight for it and no voice or pending teardown.
    [[nodiscard]] bool voice_released(std::size_t part) const;
    struct InstalledIdentity {
        std::filesystem::path bundle_path;
        std::string class_uid;
        std::uint64_t state_hash = 0;
    };
    [[nodiscard]] std::optional<InstalledIdentity> installed_identity(std::size_t part) const;
    [[nodiscard]] VoiceTelemetrySnapshot telemetry_snapshot() const;
    /// The status line of the first open in progress: a late voice being cancelled, else the open in flight,
    /// else the front of the queue; none when nothing opens.
    [[nodiscard]] std::optional<std::string> first_opening_phase_status_text(Clock::time_point now) const;
    [[nodiscard]] const std::map<std::size_t, PartPhase>& phases() const { return phases_; }
    [[nodiscard]] std::size_t voice_budget() const { return voice_budget_; }
    /// The rack results received this frame, for the rack manager, in order.
    [[nodiscard]] std::deque<CoordinatorRackResult> take_rack_results() { return std::exchange(rack_results_, {}); }
    [[nodiscard]] std::deque<DedicatedIdentityUpdate> take_identity_updates() {
        return std::exchange(identity_updates_, {});
    }

  private:
    [[nodiscard]] std::uint64_t new_generation() const { return next_generation_.fetch_add(1) + 1; }
    [[nodiscard]] bool admitted(std::size_t part) const;
    void set_status(VoiceHost& host, std::size_t part, quova_app_racks::PartPlayStatus status);
    std::optional<RetirementFence> stop(VoiceHost& host, std::size_t part);
    void silence_part(VoiceHost& host, std::size_t part);
    void begin_open(VoiceHost& host, const VoiceShellView& shell, std::size_t part, std::uint64_t generation,
                    voice_job::Open open);
    void sync_session(VoiceHost& host);
    void adopt_carried(VoiceHost& host);
    void enforce_budget(VoiceHost& host);
    void move_over_budget(VoiceHost& host, std::size_t part);
    [[nodiscard]] std::optional<std::size_t> lowest_over_budget_part(const VoiceShellView& shell) const;
    void handle_results(VoiceHost& host);
    void handle_opened(VoiceHost& host, result::VoiceOpened opened);
    void handle_jobs(VoiceHost& host, const VoiceShellView& shell);
    void sync_routing(VoiceHost& host, const VoiceShellView& shell);
    void poll_faults(VoiceHost& host);
    void rotate_for_lap(VoiceHost& host, const VoiceShellView& shell, const std::optional<VoiceSession>& session);
    void refill(VoiceHost& host, const VoiceShellView& shell);
    void dispatch_next(const std::optional<VoiceSession>& session);

    std::optional<std::uint64_t> session_;
    std::optional<std::uint64_t> routing_seen_;
    std::size_t routed_parts_seen_ = 0;  // the status board's length at the last routing sync
    bool routing_synced_since_reset_ = false;
    std::optional<std::pair<std::uint64_t, std::uint32_t>> lap_watch_;
    std::pair<base::Sender<VoiceJob>, base::Receiver<VoiceJob>> voice_jobs_ = base::make_channel<VoiceJob>();
    std::pair<base::Sender<ThreadJob>, base::Receiver<ThreadJob>> job_channel_ = base::make_channel<ThreadJob>();
    std::pair<base::Sender<ThreadResult>, base::Receiver<ThreadResult>> result_channel_ =
        base::make_channel<ThreadResult>();
    base::Sender<ThreadJob>& jobs_ = job_channel_.first;
    base::Receiver<ThreadResult>& results_ = result_channel_.second;
    std::deque<QueuedOpen> queue_;
    std::deque<CoordinatorRackResult> rack_results_;
    std::deque<DedicatedIdentityUpdate> identity_updates_;
    std::deque<result::Retired> retirements_;
    std::uint64_t dropped_retirements_ = 0;
    std::optional<InFlightOpen> in_flight_;
    std::optional<StaleOpenRetirement> stale_open_;
    std::vector<std::size_t> admitted_;
    std::size_t voice_budget_ = 0;
    std::map<std::size_t, PartPhase> phases_;
    std::map<WorkerOwnerKey, std::pair<std::uint64_t, PluginChannelContext>> announced_;
    mutable std::atomic<std::uint64_t> next_generation_{0};
    std::shared_ptr<std::atomic<bool>> coordinator_ended_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<base::JoinHandle<void>> coordinator_;
};

}  // namespace quova_app_racks_voices
