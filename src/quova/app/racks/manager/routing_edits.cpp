// Giving workers up and taking them back outside the open-and-install path: routing edits, reroutes of a
// running worker, workers kept across an engine replacement, and return-mix changes of stored rack copies.
#include <algorithm>

#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/rack_outputs.h"

namespace quova_app_racks_manager {

namespace {

namespace rr = quova_app_racks;
using K = RackPhaseKind;

}  // namespace

// True if none of the racks is held by a freeze, an editor session or another routing edit,
// whether running or still quiescing towards one. A rack without a phase does not block, nor does
// a Frozen one, which begin_routing_edit handles separately.
bool RackManager::can_begin_routing_edit(std::span<const RackId> racks) const {
    return std::ranges::none_of(racks, [&](RackId id) {
        const RackPhase* phase = phase_of(id);
        if (phase == nullptr) {
            return false;
        }
        if (phase->kind == K::Freezing || phase->kind == K::RoutingEdit || phase->kind == K::Editing) {
            return true;
        }
        return phase->kind == K::Quiescing &&
               (phase->after_quiesce == AfterQuiesce::Edit || phase->after_quiesce == AfterQuiesce::Freeze ||
                phase->after_quiesce == AfterQuiesce::RoutingEdit);
    });
}

// Sorts edited racks by what their running worker needs: route_only can keep the worker, reload
// has to open again. Racks in neither list have no usable worker or a change of another class.
// Nothing is modified.
RerouteSplit RackManager::split_rack_edit_owners(
    std::span<const InstrumentRack> document,
    std::span<const std::pair<RackId, std::optional<InstrumentRack>>> owners) const {
    RerouteSplit split;
    for (const auto& [id, projection] : owners) {
        const InstrumentRack* d = rr::rack_with_id(document, id);
        const RackPhase* phase = phase_of(id);
        if (d == nullptr || phase == nullptr) {
            continue;
        }
        const bool running = phase->kind == K::Installed && phase->worker_token.has_value();
        // A queued reroute still has a worker behind it, so it counts like a running one. A Queued
        // phase alone is not enough, since the entry may have another owner.
        const bool rerouting = phase->kind == K::Queued && std::ranges::any_of(queue_, [&](const QueuedRack& q) {
                                   return q.rack.id == id && std::holds_alternative<owner::Rerouting>(q.owner);
                               });
        if (!running && !rerouting) {
            continue;
        }
        if (phase->route_signature != d->lifecycle_route_signature() || phase->state_hash != d->state.content_hash()) {
            continue;  // the phase no longer describes the document's rack
        }
        const rr::RerouteClass change = rr::classify(*d, projection ? &*projection : nullptr);
        // An unchanged rack goes to route_only as well, so it keeps its worker through the edit.
        if (change == rr::RerouteClass::Unchanged) {
            split.route_only.push_back(id);
        } else if (change == rr::RerouteClass::RouteOnly) {
            (rr::routes_fit_layout(*projection, phase->output_layout) ? split.route_only : split.reload).push_back(id);
        }
    }
    return split;
}

// Takes the racks away from their workers for the length of an edit. The caller gets one token per
// rack, waits until routing_edit_released is true, and then ends with finish_routing_edit or
// cancel_routing_edit. A rack that is already held refuses the edit before any phase is touched.
std::optional<std::vector<RackRoutingEditToken>> RackManager::begin_routing_edit(
    RackHost& host, std::span<const InstrumentRack> document, RackRetirementSink& sink, std::span<const RackId> racks) {
    if (!can_begin_routing_edit(racks)) {
        return std::nullopt;
    }
    std::vector<RackRoutingEditToken> tokens;
    for (RackId id : racks) {
        RackPhase* phase = phase_of(id);
        if (phase != nullptr && phase->kind != K::Frozen) {
            retire_phase(host, sink, id, AfterQuiesce::RoutingEdit);
        } else if (phase != nullptr) {
            // The frozen render keeps playing during the edit.
            phase->generation = next_generation();
            phase->after_quiesce.reset();
            phase->kind = K::RoutingEdit;
            phase->since = Clock::now();
        } else {
            const InstrumentRack* d = rr::rack_with_id(document, id);
            if (d == nullptr) {
                return std::nullopt;
            }
            // A rack without a phase has no installed worker to wait for, so its new phase starts
            // directly in RoutingEdit.
            insert_phase(id, *d, K::RoutingEdit, next_generation());
        }
        phase = phase_of(id);
        // A parked worker is not known to the host and has to be retired separately. Its fence
        // puts the phase back into Quiescing, so the edit is not reported as released while that
        // worker is still going away.
        if (auto at = carried_.find(id); at != carried_.end()) {
            RackWorkerPtr worker = std::move(at->second.worker);
            carried_.erase(at);
            if (auto fence = retire_rack(sink, std::move(worker))) {
                phase->fences.push_back(std::move(*fence));
                phase->after_quiesce = AfterQuiesce::RoutingEdit;
                phase->kind = K::Quiescing;
            }
        }
        // Read last, after every step above that may have drawn a new generation, so that the
        // token matches the phase as it is left.
        tokens.push_back({id, phase->generation});
    }
    return tokens;
}

void RackManager::notice_reroute_reloads(std::span<const InstrumentRack> document, std::span<const RackId> racks) {
    for (RackId id : racks) {
        if (const InstrumentRack* d = rr::rack_with_id(document, id)) {
            notice_reopen_fallback(*d);
        }
    }
}

// True once every rack has reached RoutingEdit under the generation its token holds. A phase still
// quiescing, missing or taken over by a newer generation gives false, and an empty list gives
// true.
bool RackManager::routing_edit_released(std::span<const RackRoutingEditToken> tokens) const {
    return std::ranges::all_of(tokens, [&](const RackRoutingEditToken& token) {
        const RackPhase* phase = phase_of(token.rack_id);
        return phase != nullptr && phase->generation == token.generation && phase->kind == K::RoutingEdit;
    });
}

// Ends a routing edit for all its racks or for none, since the check comes before the first
// change. The phases become Released, and the frozen renders taken from the host are handed to the
// caller.
std::optional<std::vector<FrozenRackArtifactSet>> RackManager::finish_routing_edit(
    RackHost& host, std::span<const RackRoutingEditToken> tokens) {
    if (!routing_edit_released(tokens)) {
        return std::nullopt;  // a stale token changes nothing
    }
    std::vector<FrozenRackArtifactSet> artifacts;
    for (const RackRoutingEditToken& token : tokens) {
        RackPhase& phase = phases_.at(token.rack_id);
        // The grant is cleared even if the host has no frozen rack for it, so the result can hold
        // fewer sets than there are tokens.
        if (std::exchange(phase.frozen_authority, std::nullopt)) {
            if (std::optional<FrozenRackArtifactSet> frozen = host.remove_frozen_rack(token.rack_id)) {
                artifacts.push_back(std::move(*frozen));
            }
        }
        phase.kind = K::Released;
        phase.since = Clock::now();
    }
    return artifacts;
}

// Gives the racks of an abandoned edit back. Each token is judged alone, so a stale one is skipped
// without stopping the rest.
void RackManager::cancel_routing_edit(std::span<const RackRoutingEditToken> tokens) {
    for (const RackRoutingEditToken& token : tokens) {
        RackPhase* phase = phase_of(token.rack_id);
        if (phase == nullptr || phase->generation != token.generation ||
            (phase->kind != K::RoutingEdit && phase->kind != K::Quiescing)) {
            continue;
        }
        // A rack that was frozen before the edit returns to exactly the values in its freeze
        // grant. If it was frozen at generation 12 and the edit drew 15, it goes back to 12.
        if (phase->frozen_authority) {
            const auto& grant = phase->frozen_authority->freeze_token;
            phase->generation = grant[kFreezeGeneration];
            phase->route_signature = grant[kFreezeRouteSignature];
            phase->state_hash = grant[kFreezeStateHash];
            phase->kind = K::Frozen;
        } else {
            phase->kind = K::Requeue;
        }
        phase->after_quiesce.reset();
        phase->since = Clock::now();
    }
}

// Takes a running worker out of the host so that it can be reused with new routing. An empty
// result means there is no worker to reuse: any that was found has been retired, and the notice
// tells of the reopening.
std::optional<CarriedWorker> RackManager::detach_for_reroute(RackHost& host, RackRetirementSink& sink,
                                                             const InstrumentRack& rack, const InstalledOwner& owner,
                                                             const std::optional<NegotiatedOutputConfig>& config,
                                                             std::uint64_t lap_frames) {
    RackWorkerPtr worker = host.has_realtime_engine() ? host.remove_realtime_rack(rack.id) : nullptr;
    // The token check makes sure this is the worker the caller meant and not a later one under the
    // same rack id. The lap size must also be the one it was opened with.
    if (worker && config && worker_token(*worker) == owner.worker_token && lap_frames == owner.lap_frames) {
        // A worker that has faulted skips the release step but is still handed to the caller.
        if (!worker->voice().fault()) {
            // The mask is built from the old and the new rack, so it covers the channels that this
            // change affects.
            host.release_for_reroute(*worker, rr::affected_channel_mask(owner.rack, rack));
        }
        return CarriedWorker{std::move(worker), *config, lap_frames, true};
    }
    if (worker) {
        retire_worker_and_record_fence(sink, rack.id, std::move(worker));
    }
    notice_reopen_fallback(rack);
    return std::nullopt;
}

// Keeps workers whose engine was replaced, as far as they still suit the document, so their
// plug-ins need not be opened again. Every worker passed in ends up either carried or retired.
void RackManager::park_detached_racks(std::vector<RackWorkerPtr> workers, std::span<const InstrumentRack> document,
                                      RackRetirementSink& sink, const std::optional<NegotiatedOutputConfig>& config,
                                      std::uint64_t lap_frames) {
    // Without an output configuration and a lap size nothing can be compared, so all workers are
    // given up.
    if (!config || lap_frames == 0) {
        for (RackWorkerPtr& worker : workers) {
            (void)retire_rack(sink, std::move(worker));
        }
        return;
    }
    for (RackWorkerPtr& worker : workers) {
        const RackId id = worker->rack_id();
        // Id 0 is not looked up in the document and leads to retirement like an unknown rack.
        const InstrumentRack* d = id != 0 ? rr::rack_with_id(document, id) : nullptr;
        if (worker->lap_frames() != lap_frames || d == nullptr) {
            (void)retire_rack(sink, std::move(worker));
            continue;
        }
        const std::uint64_t token = worker_token(*worker);
        const std::vector<std::size_t> layout = worker_output_layout(*worker);
        // The candidate is the rack version the worker will be carried under. It stays empty until
        // one of the two sources below, the phase or a waiting reroute, vouches for the worker.
        std::optional<InstrumentRack> candidate;
        RackPhase* phase = phase_of(id);
        // The token ties the phase to this very worker. The state hash must match the document,
        // since only a difference in routing can be bridged by carrying.
        if (phase && phase->kind == K::Installed && phase->state_hash == d->state.content_hash() &&
            phase->worker_token == token) {
            // With an equal signature the document's rack is used, otherwise the installed
            // version, because the worker still plays that older routing.
            if (phase->route_signature == d->lifecycle_route_signature()) {
                candidate = *d;
            } else if (phase->installed_rack && rr::can_carry(*phase->installed_rack, d, layout)) {
                candidate = *phase->installed_rack;
            }
        }
        // A reroute still waiting for this worker cannot go on, because the worker is no longer in
        // the engine. Its entry is removed even when the phase has already supplied a candidate.
        auto entry = std::ranges::find_if(queue_, [&](const QueuedRack& q) {
            const auto* rerouting = std::get_if<owner::Rerouting>(&q.owner);
            return q.rack.id == id && rerouting && rerouting->installed.worker_token == token;
        });
        if (entry != queue_.end()) {
            // Moved out before the erase, which destroys the entry that holds it.
            InstrumentRack owner_rack = std::get<owner::Rerouting>(entry->owner).installed.rack;
            queue_.erase(entry);
            if (!candidate && rr::worker_may_carry(rr::classify(owner_rack, d)) && rr::routes_fit_layout(*d, layout)) {
                candidate = std::move(owner_rack);
            }
            // The queue entry is gone, so the phase must ask for a new one. Its new generation
            // keeps results meant for the old entry from matching.
            if (phase) {
                phase->generation = next_generation();
                phase->kind = K::Requeue;
                phase->since = Clock::now();
            }
        }
        if (!candidate) {
            retire_worker_and_record_fence(sink, id, std::move(worker));
            continue;
        }
        // Computed before the candidate is moved into the parked rack.
        const std::uint64_t signature = candidate->lifecycle_route_signature();
        CarriedRack parked{std::move(worker), std::move(*candidate), *config, signature, lap_frames, false};
        carry(sink, std::move(parked), true);
    }
}

// Gives up every worker that the manager itself holds. These sit in two places, the carried map
// and the Carried entries of the queue, and both must be walked before clearing.
void RackManager::flush_carried(RackRetirementSink& sink) {
    for (auto& [id, carried] : carried_) {
        (void)retire_rack(sink, std::move(carried.worker));
    }
    carried_.clear();
    for (QueuedRack& entry : queue_) {
        if (auto* carried = std::get_if<owner::Carried>(&entry.owner)) {
            (void)retire_rack(sink, std::move(carried->carried.worker));
        }
    }
    // Entries that own no worker are dropped too, so no waiting open survives this call.
    queue_.clear();
}

// Brings stored copies of a rack up to date after a change that leaves its route signature equal,
// such as one of its return mixes. It returns whether any copy was replaced. An open in flight is
// not touched, as handle_opened binds the document's mixes when it finishes.
bool RackManager::rebind_return_controls(const InstrumentRack& rack) {
    const std::vector<quova_audio::rack_worker::ReturnMix> mixes = rr::return_mixes(rack);
    const std::uint64_t signature = rack.lifecycle_route_signature();
    const std::uint64_t state_hash = rack.state.content_hash();
    bool replaced = false;
    if (RackPhase* phase = phase_of(rack.id); phase && phase->frozen_authority) {
        InstrumentRack& rendered = phase->frozen_authority->rack;
        // A frozen render contains the sound of the rack's state, so here the content hash has to
        // match as well as the signature.
        if (rendered.lifecycle_route_signature() == signature && rendered.state.content_hash() == state_hash) {
            rendered = rack;
            replaced = true;
        }
    }
    for (QueuedRack& entry : queue_) {
        if (entry.rack.id != rack.id || entry.route_signature != signature) {
            continue;
        }
        entry.rack = rack;
        replaced = true;
        // A carried worker holds mixes of its own, so replacing the rack copy alone would leave it
        // with the old ones.
        if (auto* carried = std::get_if<owner::Carried>(&entry.owner)) {
            (void)carried->carried.worker->rebind_return_mixes(mixes);
        }
    }
    // The same applies to a parked worker that has not been queued yet. With a different signature
    // it belongs to another routing and is left as it is.
    if (auto at = carried_.find(rack.id); at != carried_.end() && at->second.route_signature == signature) {
        at->second.rack = rack;
        (void)at->second.worker->rebind_return_mixes(mixes);
        replaced = true;
    }
    return replaced;
}

}  // namespace quova_app_racks_manager
