/*
 * Keeps a phase for each rack and moves plug-in workers between queue, engine and retirement.
 * queue_rack makes the queue entry, reusing a worker kept in carried_ where the change allows, and
 * enqueue stamps entry and phase with the same generation, so that late results can be told from
 * current ones. A retired worker leaves a fence on the phase, and a rack in Quiescing stays there
 * until its fences are set and its open is no longer in flight. Nothing here blocks on a fence, so
 * poll_quiescence has to be called repeatedly.
 */
#include "quova/app/racks/manager/rack_manager.h"

#include <algorithm>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/plugin_host_phase/plugin_host_phase.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/app/racks/rack_validation.h"
#include "quova/app/support/i18n.h"
#include "quova/audio/voice_retirement.h"

namespace quova_app_racks_manager {

namespace {

namespace rr = quova_app_racks;
using K = RackPhaseKind;

// The budgets the status bar shows: retiring a worker, and opening or cancelling one.
constexpr std::chrono::seconds kCleanupDeadline{10};
constexpr std::chrono::seconds kOpenDeadline{3600};

constexpr std::string_view kReloadNotice =
    "{}: the new routing could not be applied to the running plug-in, so it is being reloaded.";

// Picks the phase that follows Quiescing. The table must keep the order of the AfterQuiesce
// enumerators, so a value added or moved there needs the same change here, or racks land in the
// wrong phase. Without a target the rack ends as Released.
RackPhaseKind kind_after(std::optional<AfterQuiesce> target) {
    if (!target) {
        return RackPhaseKind::Released;
    }
    // Indexed by AfterQuiesce.
    constexpr RackPhaseKind kinds[] = {RackPhaseKind::Requeue,     RackPhaseKind::Editing,  RackPhaseKind::Freezing,
                                       RackPhaseKind::RoutingEdit, RackPhaseKind::Released, RackPhaseKind::Failed,
                                       RackPhaseKind::Queued};
    return kinds[static_cast<std::size_t>(*target)];
}

}  // namespace

std::vector<std::size_t> rack_member_parts(const InstrumentRack& rack) {
    std::vector<std::size_t> parts;
    parts.reserve(rack.members.size());
    for (const rr::RackMemberRoute& member : rack.members) {
        parts.push_back(member.part_index);
    }
    return parts;
}

// With previous members on parts 1, 2 and 3 and a next version on 2 and 3, part 1 alone is
// released. The host is not asked when no part departs or no engine runs.
void release_departing_members(RackHost& host, RackId rack, std::span<const rr::RackMemberRoute> previous,
                               const InstrumentRack& next) {
    std::vector<std::size_t> departing;
    for (const rr::RackMemberRoute& member : previous) {
        if (std::ranges::none_of(next.members, [&](const auto& m) { return m.part_index == member.part_index; })) {
            departing.push_back(member.part_index);
        }
    }
    if (!departing.empty() && host.has_realtime_engine()) {
        host.release_realtime_rack_members(rack, departing);
    }
}

std::vector<std::size_t> worker_output_layout(quova_audio::rack_worker::RackWorker& worker) {
    if (auto* session = worker.voice().session()) {
        return session->bus_channels();
    }
    return {};
}

std::uint64_t worker_token(const quova_audio::rack_worker::RackWorker& worker) {
    return worker.voice().identity();
}

// True for an empty list as well, so a rack that retired nothing has no wait.
bool RackPhase::old_workers_gone() const {
    return std::ranges::all_of(fences, [](const RetirementFence& f) { return fence_is_set(f); });
}

RackPhase* RackManager::phase_of(RackId rack) {
    auto at = phases_.find(rack);
    return at == phases_.end() ? nullptr : &at->second;
}

const RackPhase* RackManager::phase_of(RackId rack) const {
    auto at = phases_.find(rack);
    return at == phases_.end() ? nullptr : &at->second;
}

// Overwrites an earlier phase of the rack whole, fences and frozen authority included, so whatever
// has to be kept must be set after this call.
RackPhase& RackManager::insert_phase(RackId rack, const InstrumentRack& version, RackPhaseKind kind,
                                     std::uint64_t generation) {
    RackPhase phase;
    phase.kind = kind;
    phase.generation = generation;
    phase.route_signature = version.lifecycle_route_signature();
    phase.state_hash = version.state.content_hash();
    phase.since = Clock::now();
    phase.parts = rack_member_parts(version);
    RackPhase& slot = phases_[rack];
    slot = std::move(phase);
    return slot;
}

// Decides how the rack gets its worker. One kept in carried_ goes along when can_carry accepts the
// change from its old version to this one; otherwise it is retired and the entry is queued as
// Fresh, with the fence stored on the new phase.
void RackManager::queue_rack(RackHost& host, InstrumentRack rack, std::uint64_t route_signature,
                             RackRetirementSink& sink) {
    const bool queued = std::ranges::any_of(queue_, [&](const QueuedRack& q) { return q.rack.id == rack.id; });
    if (queued || is_in_flight(rack.id)) {
        return;  // the version already on its way stays
    }
    QueuedOwner owner = owner::Fresh{};
    std::vector<RetirementFence> fences;
    if (auto at = carried_.find(rack.id); at != carried_.end()) {
        CarriedRack carried = std::move(at->second);
        carried_.erase(at);
        const rr::RerouteClass change = rr::classify(carried.rack, &rack);
        if (rr::can_carry(carried.rack, &rack, worker_output_layout(*carried.worker))) {
            const bool rerouting = carried.route_signature != route_signature;
            if (rerouting) {
                host.release_for_reroute(*carried.worker, rr::affected_channel_mask(carried.rack, rack));
            }
            // Once set, rerouted stays set through further carries, even when this change keeps
            // the signature; reroute_pending reads it.
            owner = owner::Carried{CarriedWorker{std::move(carried.worker), std::move(carried.output_config),
                                                 carried.lap_frames, carried.rerouted || rerouting}};
        } else {
            // After a RouteOnly change the plug-in might have kept running, so its reload is
            // announced. Other changes reload without a notice.
            if (change == rr::RerouteClass::RouteOnly) {
                notice_reopen_fallback(rack);
            }
            // Collected in a local list, since enqueue is about to replace the phase together with
            // its fences.
            if (auto fence = retire_rack(sink, std::move(carried.worker))) {
                fences.push_back(std::move(*fence));
            }
        }
    }
    enqueue(std::move(rack), route_signature, std::move(owner), std::move(fences));
}

// The phase is filled before rack is moved into the queue entry. insert_phase works out a
// signature of its own, which the caller's then replaces, so that phase and entry agree.
void RackManager::enqueue(InstrumentRack rack, std::uint64_t route_signature, QueuedOwner owner,
                          std::vector<RetirementFence> fences) {
    const std::uint64_t generation = next_generation();
    RackPhase& phase = insert_phase(rack.id, rack, RackPhaseKind::Queued, generation);
    phase.route_signature = route_signature;
    phase.fences = std::move(fences);
    queue_.push_back(QueuedRack{std::move(owner), std::move(rack), Clock::now(), generation, route_signature});
}

// Takes the rack's entries out of the queue while the others keep their order. Carried workers
// among them are retired and their fences added to the phase, so a caller has to look at
// old_workers_gone after this call, as retire_phase does.
void RackManager::remove_queued_owner(RackId rack, RackRetirementSink& sink) {
    std::deque<QueuedRack> kept;
    std::vector<RackWorkerPtr> carried_workers;
    for (QueuedRack& entry : queue_) {
        if (entry.rack.id != rack) {
            kept.push_back(std::move(entry));
        } else if (auto* carried = std::get_if<owner::Carried>(&entry.owner)) {
            carried_workers.push_back(std::move(carried->carried.worker));
        }
    }
    queue_ = std::move(kept);
    for (RackWorkerPtr& worker : carried_workers) {
        std::optional<RetirementFence> fence = retire_rack(sink, std::move(worker));
        if (RackPhase* phase = phase_of(rack); phase && fence) {
            phase->fences.push_back(std::move(*fence));
        }
    }
}

// Refused while a fence is still unset, so the retry cannot start beside the old worker. The
// generation is drawn before the checks, so a refused call uses one up too.
bool RackManager::retry(RackId rack) {
    const std::uint64_t generation = next_generation();
    RackPhase* phase = phase_of(rack);
    if (phase == nullptr || phase->kind != RackPhaseKind::Failed || !phase->old_workers_gone()) {
        return false;
    }
    phase->generation = generation;
    phase->kind = RackPhaseKind::Requeue;
    phase->error.reset();
    return true;
}

// The parts come from the phase and not from the document, so the failure reaches those recorded
// with it. Fences stay in place, and retry waits for them.
void RackManager::fail(RackHost& host, RackId rack, const std::string& message) {
    RackPhase* phase = phase_of(rack);
    if (phase == nullptr) {
        return;
    }
    phase->kind = RackPhaseKind::Failed;
    phase->since = Clock::now();
    phase->error = message;
    for (std::size_t part : phase->parts) {
        host.part_status_board().set(part, rr::play::Failed{message});
    }
}

void RackManager::set_admitted_racks(std::span<const RackId> racks) {
    admitted_ = std::set<RackId>(racks.begin(), racks.end());
}

// Tells an editor session that its worker may start: the generation from begin_editor must still
// be the current one, and Editing is reached after the old workers are gone.
bool RackManager::rack_released(RackId rack, std::uint64_t generation) const {
    const RackPhase* phase = phase_of(rack);
    return phase != nullptr && phase->generation == generation && phase->kind == RackPhaseKind::Editing;
}

// The target is read before it is reset; in the other order kind_after would see none and the rack
// would end as Released.
void RackManager::finish_quiescence(RackPhase& phase) {
    phase.fences.clear();
    phase.kind = kind_after(phase.after_quiesce);
    phase.after_quiesce.reset();
}

void RackManager::poll_quiescence() {
    for (auto& [id, phase] : phases_) {
        // A fence stands for a worker already retired, an open in flight for one that may still
        // arrive, so the rack waits for both.
        if (phase.kind == RackPhaseKind::Quiescing && !is_in_flight(id) && phase.old_workers_gone()) {
            finish_quiescence(phase);
        }
    }
}

// Takes the rack out of the queue, then out of the engine, and heads for target. The new
// generation outdates an open still in flight, so stale_open_can_carry turns its worker down.
void RackManager::retire_phase(RackHost& host, RackRetirementSink& sink, RackId rack, AfterQuiesce target) {
    remove_queued_owner(rack, sink);
    const std::uint64_t generation = next_generation();
    RackPhase* phase = phase_of(rack);
    if (phase == nullptr) {
        return;
    }
    phase->generation = generation;
    phase->since = Clock::now();
    phase->after_quiesce = target;
    phase->fault.reset();
    phase->frozen_authority.reset();
    const bool fence_pending = !phase->old_workers_gone();
    if (host.has_realtime_engine()) {
        if (RackWorkerPtr worker = host.remove_realtime_rack(rack)) {
            phase->kind = RackPhaseKind::Quiescing;
            if (auto fence = retire_rack(sink, std::move(worker))) {
                phase->fences.push_back(std::move(*fence));
            }
            return;
        }
        if (std::optional<FrozenRackArtifactSet> frozen = host.remove_frozen_rack(rack)) {
            phase->kind = RackPhaseKind::Quiescing;
            std::vector<FrozenRackArtifactSet> sets;
            sets.push_back(std::move(*frozen));
            host.retire_frozen_racks_off_ui(std::move(sets));
            finish_quiescence(*phase);
            return;
        }
    }
    // Nothing came out of the engine, so only earlier fences or an open in flight can hold the
    // rack; with neither it reaches target within this call.
    if (fence_pending || is_in_flight(rack)) {
        phase->kind = RackPhaseKind::Quiescing;
    } else {
        finish_quiescence(*phase);
    }
}

// nullopt means that there is nothing to wait for: no worker was given, or the sink handed it back
// and its voice was released here. Callers add a fence only when one comes, so no phase waits on a
// worker that will not be reported.
std::optional<RetirementFence> RackManager::retire_rack(RackRetirementSink& sink, RackWorkerPtr worker) {
    if (!worker) {
        return std::nullopt;
    }
    auto taken = sink.retire(std::move(worker));
    if (auto* fence = std::get_if<RetirementFence>(&taken)) {
        return std::move(*fence);
    }
    // The coordinator is gone: release the voice here, so nothing waits for it.
    auto& returned = std::get<RackWorkerPtr>(taken);
    if (returned) {
        (void)quova_audio::voice_retirement::retire_worker_voice(
            quova_audio::rack_worker::RackWorker::into_voice(std::move(returned)));
    }
    return std::nullopt;
}

void RackManager::retire_worker_and_record_fence(RackRetirementSink& sink, RackId rack, RackWorkerPtr worker) {
    std::optional<RetirementFence> fence = retire_rack(sink, std::move(worker));
    if (RackPhase* phase = phase_of(rack); phase && fence) {
        phase->fences.push_back(std::move(*fence));
    }
}

// Tells whether a worker opened for an earlier version may serve the current one. With a phase,
// the generation must match and the kind must not be past Opening, which relies on the order of
// RackPhaseKind. Without a phase, only a rerouted open qualifies. Both cases also need an output
// configuration and the consent of can_carry.
bool RackManager::stale_open_can_carry(const OpenedRack& opened, const InFlightRack& in_flight,
                                       const InstrumentRack& current) const {
    if (const RackPhase* phase = phase_of(current.id)) {
        if (phase->generation != opened.generation || phase->kind > RackPhaseKind::Opening) {
            return false;
        }
    } else if (!in_flight.rerouted) {
        return false;
    }
    return in_flight.output_config.has_value() && rr::can_carry(in_flight.rack, &current, opened.output_layout);
}

// Notices are compared as finished text, so repeated fallbacks of a rack with the same name add
// one line while that line is still listed.
void RackManager::notice_reopen_fallback(const InstrumentRack& rack) {
    const std::string name = rr::rack_notice_name(rack);
    std::string text =
        quova_app_support::i18n::tr_fmt_in(quova_app_support::i18n::active(), kReloadNotice, {std::string_view(name)});
    if (std::ranges::find(notices_, text) == notices_.end()) {
        notices_.push_back(std::move(text));
    }
}

std::optional<RackRuntimeSnapshot> RackManager::snapshot(RackId rack) const {
    const RackPhase* phase = phase_of(rack);
    if (phase == nullptr) {
        return std::nullopt;
    }
    return RackRuntimeSnapshot{rack,
                               phase->kind,
                               phase->parts,
                               phase->output_layout,
                               phase->error,
                               phase->telemetry,
                               phase->generation,
                               phase->state_hash,
                               phase->lap_frames,
                               phase->opened_report,
                               phase->tail.applied_frames};
}

void RackManager::carry(RackRetirementSink& sink, CarriedRack carried, bool record_replaced_fence) {
    const RackId id = carried.rack.id;
    auto at = carried_.find(id);
    if (at == carried_.end()) {
        carried_.emplace(id, std::move(carried));
        return;
    }
    // The older worker is taken out before the assignment, which would otherwise destroy it here
    // instead of leaving it to be retired.
    RackWorkerPtr replaced = std::move(at->second.worker);
    at->second = std::move(carried);
    if (record_replaced_fence) {
        retire_worker_and_record_fence(sink, id, std::move(replaced));
    } else {
        (void)retire_rack(sink, std::move(replaced));
    }
}

std::optional<QueuedRack> RackManager::pop_queued() {
    if (queue_.empty()) {
        return std::nullopt;
    }
    QueuedRack front = std::move(queue_.front());
    queue_.pop_front();
    return front;
}

// Gives one line for all racks together: a quiescing rack comes before the open in flight, and
// that before the front of the queue. nullopt means that none of the three exists.
std::optional<std::string> RackManager::first_phase_status_text(Clock::time_point now) const {
    using quova_app_plugin_host_phase::PluginHostPhase;
    using quova_app_plugin_host_phase::PluginHostPhaseStatus;
    // Whole seconds, rounded down and held at zero when start lies ahead of now: 12.9 seconds show
    // as 12.
    auto seconds_since = [&](Clock::time_point start) {
        return std::to_string(now > start ? std::chrono::duration_cast<std::chrono::seconds>(now - start).count()
                                          : std::int64_t{0});
    };
    auto line = [&](PluginHostPhase::Kind phase, Clock::time_point start, std::chrono::seconds deadline) {
        return PluginHostPhaseStatus{{phase}, start, deadline, 0}.text_at(now);
    };
    auto queued = [&](RackId id, const InstrumentRack& rack, const std::string& elapsed) {
        return "Rack " + std::to_string(id) + " · " + quova_app_catalog::bundle_label(rack.path) +
               ": Queued for plug-in worker (" + elapsed + " s elapsed; no deadline)";
    };
    auto quiescing = std::ranges::find_if(phases_, [](const auto& p) { return p.second.kind == K::Quiescing; });
    if (quiescing != phases_.end()) {
        const auto& [id, phase] = *quiescing;
        const std::string rack = "Rack " + std::to_string(id) + ": ";
        if (!is_in_flight(id)) {
            return rack + line(PluginHostPhase::Kind::CleaningUp, phase.since, kCleanupDeadline);
        }
        // is_in_flight has just confirmed this rack, so in_flight_ may be read. Without
        // open_started the open has not begun, and there is no start to count a deadline from.
        if (!in_flight_->open_started) {
            return rack + "Queued cancellation (" + seconds_since(phase.since) + " s elapsed; no deadline)";
        }
        return rack + line(PluginHostPhase::Kind::Cancelling, *in_flight_->open_started, kOpenDeadline);
    }
    if (in_flight_) {
        const RackId id = in_flight_->rack.id;
        if (!in_flight_->open_started) {
            const RackPhase* phase = phase_of(id);
            return queued(id, in_flight_->rack, phase ? seconds_since(phase->since) : "0");
        }
        return "Rack " + std::to_string(id) + " · " + quova_app_catalog::bundle_label(in_flight_->rack.path) + ": " +
               line(PluginHostPhase::Kind::LoadingComponent, *in_flight_->open_started, kOpenDeadline);
    }
    if (!queue_.empty()) {
        return queued(queue_.front().rack.id, queue_.front().rack, seconds_since(queue_.front().queued_at));
    }
    return std::nullopt;
}

bool RackManager::reroute_pending(RackId rack) const {
    return std::ranges::any_of(queue_, [&](const QueuedRack& entry) {
        if (entry.rack.id != rack) {
            return false;
        }
        if (std::holds_alternative<owner::Rerouting>(entry.owner)) {
            return true;
        }
        const auto* carried = std::get_if<owner::Carried>(&entry.owner);
        return carried != nullptr && carried->carried.rerouted;
    });
}

// The erase moves later entries down by one, so an index worked out for them before this call no
// longer fits.
QueuedRack RackManager::take_queued(std::size_t index) {
    base::invariant(index < queue_.size(), "a dispatched entry is in the queue");
    QueuedRack entry = std::move(queue_[index]);
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(index));
    return entry;
}

}  // namespace quova_app_racks_manager
