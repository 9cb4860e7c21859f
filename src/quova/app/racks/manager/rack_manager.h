// The rack manager: the lifecycle of every shared rack's plug-in worker on the UI thread. It queues racks for
// the coordinator, follows the document's racks, re-routes running workers in place, releases racks for routing
// edits, keeps workers alive across an engine replacement, and retires what it no longer needs, never waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/mpmc_queue.h"
#include "kavlo/vst3/program_identity.h"
#include "quova/app/catalog/catalog_cache.h"
#include "quova/app/freeze/freeze_stamp.h"
#include "quova/app/racks/manager/freeze_token.h"
#include "quova/app/racks/manager/rack_host.h"
#include "quova/audio/live_voice.h"
#include "quova/audio/output_selection.h"
#include "quova/audio/voice_retirement.h"
#include "quova/audio/worker_voice.h"

namespace quova_app_racks_manager {

using Clock = std::chrono::steady_clock;
using quova_app_freeze::FrozenRackAuthority;
using quova_audio::backend::NegotiatedOutputConfig;

/// Where a rack stands; other steps compare kinds by these numbers (Queued or Opening: below Installed).
enum class RackPhaseKind : std::uint8_t {
    Queued,       // waiting in the queue for a worker
    Opening,      // being opened by the coordinator
    Installed,    // playing live
    Freezing,     // released so that a freeze render can run
    Frozen,       // played from its frozen render
    RoutingEdit,  // released for a routing edit
    Editing,      // released for a plug-in editor session
    Quiescing,    // waiting until its old workers are gone
    Failed,       // stopped by an error
    Requeue,      // without worker, to be queued again
    Released,     // without worker and not wanted live
};

/// The kind a quiescing phase takes once its old workers are gone.
enum class AfterQuiesce : std::uint8_t { Requeue, Edit, Freeze, RoutingEdit, Release, Fail, Queue };

/// The coordinator's last word on one of a rack's workers: how its retirement went, when it produced a report.
struct RackWorkerStatus {
    std::uint64_t worker_token = 0;
    std::optional<quova_audio::voice_retirement::WorkerRetirementReport> report;
};

struct RackPhase {
    RackPhaseKind kind = RackPhaseKind::Queued;
    std::optional<AfterQuiesce> after_quiesce;
    std::uint64_t generation = 0;  // a result or token of another generation is stale
    std::uint64_t route_signature = 0;
    std::uint64_t state_hash = 0;
    Clock::time_point since;
    std::vector<std::size_t> parts;       // the member parts, in member order
    std::vector<RetirementFence> fences;  // earlier workers of the rack still being retired
    std::optional<std::string> error;     // why the rack failed
    std::optional<std::uint64_t> worker_token;
    std::optional<quova_audio::worker_voice::VoiceFault> fault;
    std::optional<RackWorkerStatus> telemetry;  // the latest status of the installed worker, as received
    std::vector<std::size_t> output_layout;     // of the installed worker; empty until installed
    std::uint32_t opened_report = 0;
    quova_audio::live_voice::BoundedRealtimeTail tail = quova_audio::live_voice::BoundedRealtimeTail::from_report(0, 1);
    std::uint64_t lap_frames = 0;
    std::optional<InstrumentRack> installed_rack;
    std::optional<FrozenRackAuthority> frozen_authority;
    std::optional<quova_app_racks::SharedPluginState> shared_state;  // Editing: the document's current state

    /// Every fence is set: the rack's earlier workers are completely gone.
    [[nodiscard]] bool old_workers_gone() const;
};

/// A worker detached from a rack for reuse by the rack's next version.
struct CarriedWorker {
    RackWorkerPtr worker;
    NegotiatedOutputConfig output_config;
    std::uint64_t lap_frames = 0;
    bool rerouted = false;  // told to change its routing, or kept from an outdated open
};

/// The still-installed version of a rack that keeps playing until its re-routed successor is dispatched.
struct InstalledOwner {
    InstrumentRack rack;
    std::vector<std::size_t> output_layout;
    std::uint64_t worker_token = 0;
    std::uint64_t lap_frames = 0;
};

namespace owner {
struct Fresh {};
struct Carried {
    CarriedWorker carried;
};
struct Rerouting {
    InstalledOwner installed;
};
}  // namespace owner
using QueuedOwner = std::variant<owner::Fresh, owner::Carried, owner::Rerouting>;

struct QueuedRack {
    QueuedOwner owner;
    InstrumentRack rack;
    Clock::time_point queued_at;
    std::uint64_t generation = 0;
    std::uint64_t route_signature = 0;
};

struct CarriedRack {
    RackWorkerPtr worker;
    InstrumentRack rack;  // the version the worker is known to serve
    NegotiatedOutputConfig output_config;
    std::uint64_t route_signature = 0;
    std::uint64_t lap_frames = 0;
    bool rerouted = false;
};

/// Which catalog record an open's confirmed output layout belongs to.
struct RackCatalogKey {
    std::filesystem::path bundle_path;
    std::string class_id;
    quova_app_catalog::BundleFingerprint fingerprint;
};

/// An output layout an installed worker confirmed, written into the catalog file and brought back.
struct PersistedCatalogLayout {
    std::filesystem::path bundle_path;
    std::string class_id;
    quova_app_catalog::BundleFingerprint fingerprint;
    std::vector<std::size_t> output_layout;
    std::vector<quova_app_catalog::RackAudioBusEvidence> bus_evidence;
    RackId rack_id = 0;
    std::uint64_t generation = 0;
    std::uint64_t route_signature = 0;
};
/// Layouts waiting to be applied to the in-memory catalog; more are dropped.
inline constexpr std::size_t kWaitingLayouts = 8;
using LayoutQueue = base::MpmcQueue<PersistedCatalogLayout>;

/// Writes the layout into the catalog file and, when it was written, offers it back to the manager.
void persist_layout_after_install(const std::shared_ptr<LayoutQueue>& layouts,
                                  const std::optional<std::filesystem::path>& catalog_file,
                                  PersistedCatalogLayout layout);

/// The one rack whose worker the coordinator is opening now.
struct InFlightRack {
    InstrumentRack rack;
    std::uint64_t generation = 0;
    std::uint64_t route_signature = 0;
    std::uint64_t lap_frames = 0;
    bool rerouted = false;
    std::optional<NegotiatedOutputConfig> output_config;
    std::optional<RackCatalogKey> catalog_key;
    std::optional<Clock::time_point> open_started;
};

/// What an open that became outdated brings back.
struct OpenedRack {
    std::uint64_t generation = 0;
    std::vector<std::size_t> output_layout;
};

struct RackRuntimeSnapshot {
    RackId rack_id = 0;
    RackPhaseKind kind = RackPhaseKind::Queued;
    std::vector<std::size_t> parts;
    std::vector<std::size_t> output_layout;
    std::optional<std::string> error;
    std::optional<RackWorkerStatus> telemetry;
    std::uint64_t generation = 0;
    std::uint64_t state_hash = 0;
    std::uint64_t lap_frames = 0;
    std::uint32_t opened_report = 0;
    std::uint32_t tail_frames = 0;
};

/// One rack released for a routing edit, with the generation the edit began under.
struct RackRoutingEditToken {
    RackId rack_id = 0;
    std::uint64_t generation = 0;
    friend bool operator==(const RackRoutingEditToken&, const RackRoutingEditToken&) = default;
};

/// The owners of a routing edit: those whose worker keeps serving through it, and those that must reload.
struct RerouteSplit {
    std::vector<RackId> route_only;
    std::vector<RackId> reload;
    friend bool operator==(const RerouteSplit&, const RerouteSplit&) = default;
};

/// What a worker reported about its plug-in's program when it opened: snapshots, or why there are none.
using RackIdentityResult = std::variant<std::vector<kavlo::program_identity::ProgramIdentitySnapshot>, std::string>;

/// What the manager reads of the document, and where it reports what the document keeps per rack.
struct RackDocument {
    std::span<const InstrumentRack> racks;
    /// The rack's lifecycle generation, for every phase after reconciliation and on every install.
    std::function<void(RackId, std::uint64_t)> set_rack_lifecycle_generation;
    /// What an installed worker reported of its program (rack, generation, state hash, result).
    std::function<void(RackId, std::uint64_t, std::uint64_t, const RackIdentityResult&)>
        apply_rack_instrument_identity_result;
    /// The plug-in catalog file that confirmed output layouts are written into.
    std::optional<std::filesystem::path> catalog_file;
};

/// A worker opened for a request, prepared for install.
struct CoordinatorRackOpened {
    RackId rack_id = 0;
    std::uint64_t generation = 0;
    std::uint64_t route_signature = 0;
    quova_audio::realtime_stems::PreparedRackInstall install;
    std::optional<quova_audio::worker_voice::VoiceFault> fault;
    std::uint64_t worker_token = 0;
    std::vector<std::size_t> output_layout;
    std::vector<quova_app_catalog::RackAudioBusEvidence> bus_evidence;
    std::uint32_t opened_report = 0;
    quova_audio::live_voice::BoundedRealtimeTail tail;
    std::uint64_t lap_frames = 0;
    RackIdentityResult identity;
};

namespace coordinator {
/// The coordinator began opening a rack.
struct Started {
    RackId rack_id = 0;
    std::uint64_t generation = 0;
    std::uint64_t route_signature = 0;
};
struct Failed {
    std::string error;
    RackId rack_id = 0;
    std::uint64_t generation = 0;
    std::uint64_t route_signature = 0;
};
/// A worker of the rack was retired; `status` names it by its token.
struct Retired {
    RackId rack_id = 0;
    RackWorkerStatus status;
};
}  // namespace coordinator
using CoordinatorRackResult =
    std::variant<coordinator::Retired, coordinator::Started, CoordinatorRackOpened, coordinator::Failed>;

/// The device lap last observed and on how many ticks in a row.
struct LapWatch {
    std::uint64_t frames = 0;
    std::uint32_t count = 0;
};
/// A worker opened for another lap size is reopened once the new size held this many ticks.
inline constexpr std::uint32_t kLapRotationTicks = 12;

class RackManager {
  public:
    RackManager() = default;

    // ---- State and queue ----

    /// Queues a version of a rack unless one is queued or in flight; a carried worker that still fits is reused.
    void queue_rack(RackHost& host, InstrumentRack rack, std::uint64_t route_signature, RackRetirementSink& sink);
    void enqueue(InstrumentRack rack, std::uint64_t route_signature, QueuedOwner owner,
                 std::vector<RetirementFence> fences);
    /// Removes every queue entry of the rack, retiring the workers they carry.
    void remove_queued_owner(RackId rack, RackRetirementSink& sink);
    /// A failed rack whose old workers are all gone goes back to be queued.
    bool retry(RackId rack);
    /// Marks the rack failed and every part of it failed with the message.
    void fail(RackHost& host, RackId rack, const std::string& message);
    void set_admitted_racks(std::span<const RackId> racks);
    [[nodiscard]] bool rack_released(RackId rack, std::uint64_t generation) const;
    /// Finishes every quiescence whose fences are all set, except the rack in flight.
    void poll_quiescence();
    /// Takes the rack out of play and starts its quiescence toward the target.
    void retire_phase(RackHost& host, RackRetirementSink& sink, RackId rack, AfterQuiesce target);
    [[nodiscard]] std::optional<RetirementFence> retire_rack(RackRetirementSink& sink, RackWorkerPtr worker);
    void retire_worker_and_record_fence(RackRetirementSink& sink, RackId rack, RackWorkerPtr worker);
    /// Whether a worker that opened for an outdated request may serve the current version of its rack.
    [[nodiscard]] bool stale_open_can_carry(const OpenedRack& opened, const InFlightRack& in_flight,
                                            const InstrumentRack& current) const;
    void notice_reopen_fallback(const InstrumentRack& rack);
    [[nodiscard]] std::optional<RackRuntimeSnapshot> snapshot(RackId rack) const;
    /// The one status-bar line for rack workers: a rack cleaning up first, then the rack being opened, then the
    /// front of the queue; none when nothing is going on.
    [[nodiscard]] std::optional<std::string> first_phase_status_text(Clock::time_point now) const;
    /// True while a reroute of the rack waits in the queue.
    [[nodiscard]] bool reroute_pending(RackId rack) const;

    // ---- The frame step ----

    /// Adopts a new audio session: carried queue entries are kept, most phases are dropped.
    void sync_session(std::optional<std::uint64_t> session, RackRetirementSink& sink);
    void handle_result(RackHost& host, const RackDocument& document, RackRetirementSink& sink,
                       CoordinatorRackResult result);
    /// Reopens installed workers opened for another lap size once the observed size has held.
    void rotate_for_lap(RackHost& host, RackRetirementSink& sink, std::optional<std::uint64_t> observed_lap_frames);
    /// Queued reroutes whose running worker died are reloaded instead.
    void poll_waiting_reroute_faults(RackHost& host, RackRetirementSink& sink);
    /// Installed workers that report a fault fail their racks.
    void poll_faults(RackHost& host, RackRetirementSink& sink);
    [[nodiscard]] const std::optional<LapWatch>& lap_watch() const { return lap_watch_; }
    /// Applies the layouts written since the last frame that still describe an installed worker; true when a
    /// catalog record changed.
    bool apply_catalog_updates(std::vector<quova_app_catalog::InstrumentInfo>& instruments);

    // ---- Following the document ----

    void reconcile(RackHost& host, const RackDocument& document, RackRetirementSink& sink);

    // ---- Routing edits, parking and carrying ----

    [[nodiscard]] bool can_begin_routing_edit(std::span<const RackId> racks) const;
    [[nodiscard]] RerouteSplit split_rack_edit_owners(
        std::span<const InstrumentRack> document,
        std::span<const std::pair<RackId, std::optional<InstrumentRack>>> owners) const;
    [[nodiscard]] std::optional<std::vector<RackRoutingEditToken>> begin_routing_edit(
        RackHost& host, std::span<const InstrumentRack> document, RackRetirementSink& sink,
        std::span<const RackId> racks);
    void notice_reroute_reloads(std::span<const InstrumentRack> document, std::span<const RackId> racks);
    [[nodiscard]] bool routing_edit_released(std::span<const RackRoutingEditToken> tokens) const;
    [[nodiscard]] std::optional<std::vector<FrozenRackArtifactSet>> finish_routing_edit(
        RackHost& host, std::span<const RackRoutingEditToken> tokens);
    void cancel_routing_edit(std::span<const RackRoutingEditToken> tokens);
    /// Moves the running worker of a queued reroute to the new routing; none when it must reload instead.
    [[nodiscard]] std::optional<CarriedWorker> detach_for_reroute(RackHost& host, RackRetirementSink& sink,
                                                                  const InstrumentRack& rack,
                                                                  const InstalledOwner& owner,
                                                                  const std::optional<NegotiatedOutputConfig>& config,
                                                                  std::uint64_t lap_frames);
    /// Keeps the workers of a replaced engine that still serve their racks; retires the others.
    void park_detached_racks(std::vector<RackWorkerPtr> workers, std::span<const InstrumentRack> document,
                             RackRetirementSink& sink, const std::optional<NegotiatedOutputConfig>& config,
                             std::uint64_t lap_frames);
    void flush_carried(RackRetirementSink& sink);
    /// Stored copies of the rack follow a change of its returns' mix; true when any was replaced.
    bool rebind_return_controls(const InstrumentRack& rack);

    // ---- Freezing ----

    /// Takes the rack's live worker out of play so that a render can be made; none when the rack cannot be
    /// frozen now (a dedicated instrument, or a freeze, routing edit or editor session under way).
    [[nodiscard]] std::optional<RackFreezeToken> begin_freeze(RackHost& host, const RackDocument& document,
                                                              RackRetirementSink& sink, RackId rack);
    /// The rack is released for the render this token began.
    [[nodiscard]] bool rack_released_for_freeze(const RackFreezeToken& token) const;
    /// Neither the document rack nor its phase moved on since the freeze began.
    [[nodiscard]] bool freeze_token_is_current(const RackFreezeToken& token, const InstrumentRack& rack) const;
    /// The authority of the render that played before this freeze, to go back to when it fails.
    [[nodiscard]] std::optional<FrozenRackAuthority> prior_frozen_authority_for_job(const RackFreezeToken& token) const;
    /// Plays the render in place of the live worker while its token is current; gives back what the engine
    /// played before, or on refusal the artifacts themselves (the freeze is then finished as failed).
    base::Result<std::optional<FrozenRackArtifactSet>, FrozenInstallRefused> install_frozen(
        RackHost& host, FrozenRackAuthority authority, const RackDocument& document, FrozenRackArtifactSet artifacts);
    /// Adopts a render that the session's restore already put into the engine.
    bool install_parked_frozen(FrozenRackAuthority authority, const RackDocument& document);
    /// Goes back to the previous render, or has the rack queued again, after a failed or cancelled render.
    bool finish_freeze_failed(const RackDocument& document, const RackFreezeToken& token);
    [[nodiscard]] std::optional<FrozenRackAuthority> frozen_authority(RackId rack) const;
    /// The render still matches the document, the playback settings and the rack's phase.
    [[nodiscard]] bool frozen_authority_is_current(const FrozenRackAuthority& authority, const RackDocument& document,
                                                   const FrozenRenderInputs& current) const;
    /// Forgets the render's authority; the render stays in the engine for the caller to remove.
    bool release_frozen_authority(const FrozenRackAuthority& authority);
    /// Takes the render out of the engine and forgets its authority.
    [[nodiscard]] std::optional<FrozenRackArtifactSet> invalidate_frozen_authority(
        RackHost& host, const FrozenRackAuthority& authority);
    /// A frozen rack goes back to playing live; its render comes back.
    [[nodiscard]] std::optional<FrozenRackArtifactSet> unfreeze(RackHost& host, RackId rack);

    // ---- Editor sessions ----

    /// Takes the rack's worker out of play for an editor session; the session may start once `rack_released`
    /// holds for the generation given. False when the rack is frozen or in another edit.
    [[nodiscard]] std::pair<bool, std::uint64_t> begin_editor(RackHost& host, const RackDocument& document,
                                                              RackRetirementSink& sink, RackId rack);
    /// Ends the session of this generation; the rack is queued again with the document's routing and state.
    bool finish_editor(RackId rack, std::uint64_t generation);

    // ---- What others read ----

    [[nodiscard]] const std::map<RackId, RackPhase>& phases() const { return phases_; }
    [[nodiscard]] const std::deque<QueuedRack>& queue() const { return queue_; }
    [[nodiscard]] const std::map<RackId, CarriedRack>& carried() const { return carried_; }
    [[nodiscard]] const std::optional<InFlightRack>& in_flight() const { return in_flight_; }
    void set_in_flight(std::optional<InFlightRack> rack) { in_flight_ = std::move(rack); }
    /// The oldest queued rack, taken off the queue for dispatch.
    [[nodiscard]] std::optional<QueuedRack> pop_queued();
    /// The queue entry at this position, taken off the queue for dispatch.
    [[nodiscard]] QueuedRack take_queued(std::size_t index);
    /// An entry that could not be dispatched yet goes back to be dispatched first.
    void requeue_front(QueuedRack entry) { queue_.push_front(std::move(entry)); }
    /// The notices of this frame, each text once; the caller shows them and the list empties.
    [[nodiscard]] std::vector<std::string> take_notices() { return std::exchange(notices_, {}); }
    [[nodiscard]] std::uint64_t next_generation() { return ++generation_counter_; }

  private:
    void finish_quiescence(RackPhase& phase);
    /// The first document rack with the id that is a shared rack, not a dedicated instrument.
    [[nodiscard]] static const InstrumentRack* shared_document_rack(const RackDocument& document, RackId rack);
    /// The phase of the token's rack while it still carries the token's generation, route and state.
    [[nodiscard]] const RackPhase* phase_of_token(const RackFreezeToken& token) const;
    RackPhase* phase_of_token(const RackFreezeToken& token);
    /// Keeps the worker for the rack's next version; a worker kept before is retired, its fence recorded in the
    /// phase when asked.
    void carry(RackRetirementSink& sink, CarriedRack carried, bool record_replaced_fence);
    RackPhase& insert_phase(RackId rack, const InstrumentRack& version, RackPhaseKind kind, std::uint64_t generation);
    void sweep_invalid_carried(RackHost& host, const RackDocument& document,
                               const std::map<RackId, std::string>& invalid, RackRetirementSink& sink);
    void reconcile_invalid(RackHost& host, const RackDocument& document, RackRetirementSink& sink, RackId rack,
                           const std::string& message);
    void reconcile_desired(RackHost& host, RackRetirementSink& sink, const InstrumentRack& rack,
                           std::uint64_t signature);
    void reroute_installed(RackHost& host, RackRetirementSink& sink, RackPhase& phase, const InstrumentRack& rack,
                           std::uint64_t signature);
    void reroute_queued(RackHost& host, RackRetirementSink& sink, const InstrumentRack& rack, std::uint64_t signature);
    void handle_opened(RackHost& host, const RackDocument& document, RackRetirementSink& sink,
                       CoordinatorRackOpened opened);
    void handle_stale_open(RackRetirementSink& sink, const InstrumentRack* current, std::optional<InFlightRack> kept,
                           CoordinatorRackOpened opened);
    [[nodiscard]] bool is_in_flight(RackId rack) const { return in_flight_ && in_flight_->rack.id == rack; }
    RackPhase* phase_of(RackId rack);
    const RackPhase* phase_of(RackId rack) const;

    std::deque<QueuedRack> queue_;
    std::vector<std::string> notices_;
    std::optional<InFlightRack> in_flight_;
    std::map<RackId, RackPhase> phases_;
    std::map<RackId, CarriedRack> carried_;
    std::uint64_t generation_counter_ = 0;
    std::optional<std::uint64_t> session_;
    std::optional<LapWatch> lap_watch_;
    std::shared_ptr<LayoutQueue> layouts_ = std::make_shared<LayoutQueue>(kWaitingLayouts);
    std::optional<std::set<RackId>> admitted_ = std::set<RackId>{};  // absent: every rack is admitted
};

}  // namespace quova_app_racks_manager
