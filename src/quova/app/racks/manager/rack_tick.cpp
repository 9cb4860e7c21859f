// The frame steps of the rack manager: following the audio session, taking the coordinator's results (opens
// started, workers opened and installed, opens that failed), reopening workers after the device lap changed,
// and reacting to workers that died.
#include <algorithm>
#include <limits>

#include "base/overloaded.h"
#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_racks_manager {

namespace {

namespace rr = quova_app_racks;
using K = RackPhaseKind;

// Both texts are error reasons that handle_opened passes to fail(), one for each way a finished
// open can miss its installation.
constexpr const char* kReturnsChangedBeforeInstall = "rack return routing changed before install";
constexpr const char* kInstallRefused = "rack install was refused by the current audio session";

// Returns a pointer into the document's own racks, so it is good only as long as that span is.
// Null means the id is gone or the rack is dedicated, and handle_opened then treats a finished
// open as stale.
const InstrumentRack* current_version(std::span<const InstrumentRack> racks, RackId id) {
    auto at = std::ranges::find(racks, id, &InstrumentRack::id);
    if (at == racks.end() || at->has_dedicated_shape()) {
        return nullptr;  // dedicated racks are played by their part's own voice
    }
    return &*at;
}

// Tells which phases sync_session leaves in place when the audio session changes. Freezes, routing
// edits and editing hold on to a phase's generation, so erasing the phase would leave a token such
// as the one from begin_routing_edit with nothing to match.
bool kept_across_sessions(const RackPhase& phase) {
    if (phase.kind == K::Freezing || phase.kind == K::Frozen || phase.kind == K::RoutingEdit ||
        phase.kind == K::Editing) {
        return true;
    }
    // A quiescing phase is judged by its target: one bound for Edit stays, one bound for Requeue
    // or Release is erased.
    return phase.kind == K::Quiescing &&
           (phase.after_quiesce == AfterQuiesce::Edit || phase.after_quiesce == AfterQuiesce::Freeze ||
            phase.after_quiesce == AfterQuiesce::RoutingEdit);
}

}  // namespace

// Does nothing while the session is the same, so it can be called repeatedly. Losing the session
// counts as a change too, because an empty optional differs from a held number. The in-flight open
// is left alone here, and its result is checked against the phases when it arrives.
void RackManager::sync_session(std::optional<std::uint64_t> session, RackRetirementSink& sink) {
    if (session == session_) {
        return;
    }
    session_ = session;
    lap_watch_.reset();
    // The member queue is empty from here on, and the loop moves workers out of the local copy.
    std::deque<QueuedRack> drained = std::exchange(queue_, {});
    for (QueuedRack& entry : drained) {
        // Only a Carried entry owns a worker itself, so only that worker has to be parked again.
        // The other entries are dropped with the local queue.
        auto* carried = std::get_if<owner::Carried>(&entry.owner);
        if (carried == nullptr) {
            continue;
        }
        CarriedWorker& worker = carried->carried;
        CarriedRack parked{std::move(worker.worker), std::move(entry.rack), std::move(worker.output_config),
                           entry.route_signature,    worker.lap_frames,     worker.rerouted};
        carry(sink, std::move(parked), false);
    }
    // Runs after the queue was drained, so phases in Queued, Opening, Installed or Failed go
    // together with the entries that belonged to them.
    std::erase_if(phases_, [](const auto& entry) { return !kept_across_sessions(entry.second); });
}

// Takes one coordinator result and updates the phase it belongs to. Results arrive later than the
// request, so rack id, generation and route signature are compared before an open's result may
// move a phase forward.
void RackManager::handle_result(RackHost& host, const RackDocument& document, RackRetirementSink& sink,
                                CoordinatorRackResult result) {
    std::visit(base::overloaded{
                   [&](coordinator::Retired& retired) {
                       // Only the installed worker's own status is kept; one of an earlier worker is dropped.
                       RackPhase* phase = phase_of(retired.rack_id);
                       if (phase && phase->worker_token == retired.status.worker_token) {
                           phase->telemetry = retired.status;
                       }
                   },
                   [&](coordinator::Started& started) {
                       // The in-flight record and the phase are checked separately, since the
                       // phase may have been given a new generation while the open was still on
                       // its way.
                       if (in_flight_ && in_flight_->rack.id == started.rack_id &&
                           in_flight_->generation == started.generation &&
                           in_flight_->route_signature == started.route_signature) {
                           in_flight_->open_started = Clock::now();
                       }
                       RackPhase* phase = phase_of(started.rack_id);
                       // The comparison uses the declaration order of RackPhaseKind: kinds up to
                       // Opening still wait for a worker, later ones do not. Reordering that enum
                       // changes which results are accepted here, in the Failed case and in
                       // handle_opened.
                       if (phase && phase->generation == started.generation &&
                           phase->route_signature == started.route_signature && phase->kind <= K::Opening) {
                           phase->kind = K::Opening;
                           phase->since = Clock::now();
                       }
                   },
                   [&](CoordinatorRackOpened& opened) { handle_opened(host, document, sink, std::move(opened)); },
                   [&](coordinator::Failed& failed) {
                       // The in-flight slot is released before the phase is checked, so a failure
                       // that is stale for the phase still frees the slot it occupied.
                       std::optional<InFlightRack> taken;
                       if (in_flight_ && in_flight_->rack.id == failed.rack_id &&
                           in_flight_->generation == failed.generation &&
                           in_flight_->route_signature == failed.route_signature) {
                           taken = std::exchange(in_flight_, std::nullopt);
                       }
                       RackPhase* phase = phase_of(failed.rack_id);
                       if (!phase || phase->generation != failed.generation ||
                           phase->route_signature != failed.route_signature || phase->kind > K::Opening) {
                           return;  // stale
                       }
                       if (taken && taken->rerouted) {
                           // A reused worker could not take the new routing: open the plug-in afresh.
                           notice_reopen_fallback(taken->rack);
                           phase->fences.push_back(sink.fence());
                           // With a new generation, late results of the failed attempt no longer
                           // match. The phase goes through Quiescing to Requeue instead of fail(),
                           // so the rack shows no error for a reroute that can still be solved by
                           // a fresh open.
                           phase->generation = next_generation();
                           phase->after_quiesce = AfterQuiesce::Requeue;
                           phase->kind = K::Quiescing;
                           phase->since = Clock::now();
                       } else {
                           fail(host, failed.rack_id, failed.error);
                       }
                   },
               },
               result);
}

// Installs a finished open if it still fits the document and the phase. Otherwise the worker goes
// to handle_stale_open, or is retired when its return mixes or the installation are refused. Each
// early return has passed the worker on first.
void RackManager::handle_opened(RackHost& host, const RackDocument& document, RackRetirementSink& sink,
                                CoordinatorRackOpened opened) {
    std::optional<InFlightRack> kept = std::exchange(in_flight_, std::nullopt);
    // A record of another open says nothing about this one. With kept empty, no reroute fallback
    // is noticed and no catalog layout is written further down.
    if (kept && (kept->rack.id != opened.rack_id || kept->generation != opened.generation ||
                 kept->route_signature != opened.route_signature)) {
        kept.reset();
    }
    const InstrumentRack* current = current_version(document.racks, opened.rack_id);
    RackPhase* phase = phase_of(opened.rack_id);
    // Compares with the document as it is now, not as it was when the open began. If only the
    // rack's state was edited meanwhile, the route signature still matches but the content hash
    // does not, and the open is stale.
    const bool is_current = current && current->lifecycle_route_signature() == opened.route_signature && phase &&
                            phase->state_hash == current->state.content_hash();
    // A null phase makes is_current false, so the later operands can dereference it without a
    // check of their own.
    if (!is_current || phase->generation != opened.generation || phase->route_signature != opened.route_signature ||
        phase->kind > K::Opening) {
        handle_stale_open(sink, current, std::move(kept), std::move(opened));
        return;
    }
    // The return mixes are taken from the document's present rack, because the signature
    // comparison above does not replace this step. It has to happen before install_rack takes the
    // worker away.
    if (!opened.install.rebind_return_mixes(rr::return_mixes(*current))) {
        retire_worker_and_record_fence(sink, opened.rack_id, std::move(opened.install.worker));
        fail(host, opened.rack_id, kReturnsChangedBeforeInstall);
        return;
    }
    // A returned pointer is the worker handed back by the host, which must be retired here. Null
    // means the host accepted it and owns it from now on.
    if (RackWorkerPtr refused = host.install_rack(std::move(opened.install))) {
        retire_worker_and_record_fence(sink, opened.rack_id, std::move(refused));
        phase = phase_of(opened.rack_id);
        if (kept && kept->rerouted) {
            notice_reopen_fallback(*current);
            phase->generation = next_generation();
            phase->after_quiesce = AfterQuiesce::Requeue;
            phase->kind = K::Quiescing;
            phase->since = Clock::now();
            // If nothing is left to wait for, the wait ends in this same call and the rack can be
            // requeued at once.
            if (phase->old_workers_gone()) {
                finish_quiescence(*phase);
            }
        } else {
            fail(host, opened.rack_id, kInstallRefused);
        }
        return;
    }
    // Only the install part of the result has been moved away, so its other fields can still be
    // read. They describe the worker that now plays and replace what the phase knew of an earlier
    // one.
    phase->kind = K::Installed;
    // This copy records what the worker was installed with. park_detached_racks uses it when the
    // document's routing has moved on since then.
    phase->installed_rack = *current;
    phase->lap_frames = opened.lap_frames;
    phase->worker_token = opened.worker_token;
    phase->fault = opened.fault;
    phase->output_layout = opened.output_layout;
    phase->opened_report = opened.opened_report;
    phase->tail = opened.tail;
    phase->since = Clock::now();
    for (std::size_t part : phase->parts) {
        host.part_status_board().set(part, rr::play::Ready{});
    }
    // Both callbacks are optional. They receive the phase's generation, which was checked above to
    // equal that of the open.
    if (document.set_rack_lifecycle_generation) {
        document.set_rack_lifecycle_generation(opened.rack_id, phase->generation);
    }
    if (document.apply_rack_instrument_identity_result) {
        document.apply_rack_instrument_identity_result(opened.rack_id, phase->generation, phase->state_hash,
                                                       opened.identity);
    }
    // Without a matching in-flight record that has a catalog key, there is no plug-in entry to
    // store the layout under, so nothing is written.
    if (kept && kept->catalog_key) {
        PersistedCatalogLayout layout{kept->catalog_key->bundle_path,
                                      kept->catalog_key->class_id,
                                      kept->catalog_key->fingerprint,
                                      opened.output_layout,
                                      std::move(opened.bus_evidence),
                                      opened.rack_id,
                                      opened.generation,
                                      opened.route_signature};
        // Writing the catalog file is kept off the frame step. The job owns the layout and a copy
        // of the path, and shares the queue, so it does not need the manager to be alive when it
        // runs.
        quova_app_support::background_cleanup::detach(
            "quova-rack-layout-cache",
            [layouts = layouts_, file = document.catalog_file, layout = std::move(layout)]() mutable {
                persist_layout_after_install(layouts, file, std::move(layout));
            });
    }
}

// Runs on the background job and touches only its arguments. The layout is queued for the frame
// step only after the file write succeeded, so the list in memory is not updated from a record
// that could not be saved.
void persist_layout_after_install(const std::shared_ptr<LayoutQueue>& layouts,
                                  const std::optional<std::filesystem::path>& catalog_file,
                                  PersistedCatalogLayout layout) {
    const quova_app_catalog::RuntimeOutputLayout runtime{layout.bundle_path, layout.fingerprint.mtime_secs,
                                                         layout.fingerprint.size, layout.class_id, layout.bus_evidence};
    if (quova_app_catalog::persist_runtime_output_layout(catalog_file, runtime)) {
        (void)layouts->try_push(std::move(layout));  // a full queue drops it; the catalog keeps its old record
    }
}

// Applies the layouts that background jobs have saved to the catalog list in memory, and returns
// whether any entry changed.
bool RackManager::apply_catalog_updates(std::vector<quova_app_catalog::InstrumentInfo>& instruments) {
    std::vector<PersistedCatalogLayout> waiting;
    while (std::optional<PersistedCatalogLayout> layout = layouts_->try_pop()) {
        waiting.push_back(std::move(*layout));
    }
    bool changed = false;
    for (const PersistedCatalogLayout& layout : waiting) {
        const RackPhase* phase = phase_of(layout.rack_id);
        // The write took time, so the worker must still be the installed one. If a layout came
        // from generation 7 and the rack was reopened as 8 meanwhile, it is skipped here.
        if (phase == nullptr || phase->generation != layout.generation ||
            phase->route_signature != layout.route_signature || phase->kind != K::Installed ||
            phase->output_layout != layout.output_layout) {
            continue;  // the worker it came from is gone
        }
        const quova_app_catalog::RuntimeOutputLayout runtime{layout.bundle_path, layout.fingerprint.mtime_secs,
                                                             layout.fingerprint.size, layout.class_id,
                                                             layout.bus_evidence};
        // The call stands left of the "or" on purpose: with changed first, one successful update
        // would keep all later layouts from being applied.
        changed = quova_app_catalog::apply_runtime_output_layout(instruments, runtime) || changed;
    }
    return changed;
}

// Decides what happens to a worker that opened for a version no longer wanted. It is either
// carried over to the next version or retired, with the phase waiting for its fence.
void RackManager::handle_stale_open(RackRetirementSink& sink, const InstrumentRack* current,
                                    std::optional<InFlightRack> kept, CoordinatorRackOpened opened) {
    const RackId id = opened.rack_id;
    if (kept && current && stale_open_can_carry(OpenedRack{opened.generation, opened.output_layout}, *kept, *current)) {
        // The worker serves the current version too: keep it for the next queued version.
        CarriedRack carried{std::move(opened.install.worker),
                            kept->rack,
                            *kept->output_config,
                            kept->route_signature,
                            kept->lap_frames,
                            true};
        carry(sink, std::move(carried), true);
        const std::uint64_t generation = next_generation();
        if (RackPhase* phase = phase_of(id)) {
            phase->generation = generation;
            phase->kind = K::Requeue;
            phase->since = Clock::now();
        }
        return;
    }
    if (kept && kept->rerouted) {
        notice_reopen_fallback(current ? *current : kept->rack);
    }
    std::optional<RetirementFence> fence = retire_rack(sink, std::move(opened.install.worker));
    const std::uint64_t generation = next_generation();
    RackPhase* phase = phase_of(id);
    // With no phase left, one is made just to wait for the stale worker. If the rack was deleted
    // while opening, current is null, so it gets the target Release, the signature of the open,
    // hash 0 and no parts.
    if (phase == nullptr) {
        RackPhase fresh;
        fresh.kind = K::Quiescing;
        fresh.after_quiesce = current ? AfterQuiesce::Requeue : AfterQuiesce::Release;
        fresh.generation = generation;
        fresh.route_signature = current ? current->lifecycle_route_signature() : opened.route_signature;
        fresh.state_hash = current ? current->state.content_hash() : 0;
        if (current) {
            fresh.parts = rack_member_parts(*current);
        }
        phase = &phases_.emplace(id, std::move(fresh)).first->second;
    } else if (phase->kind != K::Quiescing) {
        phase->generation = generation;
        phase->after_quiesce = AfterQuiesce::Requeue;
        phase->kind = K::Quiescing;
    }
    // A phase already quiescing drew its generation when it was retired; routing edits, editor sessions and
    // freezes hold that generation, so the stale worker only adds its fence and the phase keeps its target.
    phase->since = Clock::now();
    if (fence) {
        phase->fences.push_back(std::move(*fence));
    }
}

// Reopens installed workers when the device's lap size has changed for good. A size must be seen
// in kLapRotationTicks calls in a row, so a short flicker does not reload plug-ins. Readings of
// 256, 256, 512, 256 give the counts 1, 2, 1, 1.
void RackManager::rotate_for_lap(RackHost& host, RackRetirementSink& sink,
                                 std::optional<std::uint64_t> observed_lap_frames) {
    // No session, no reading or a reading of zero breaks the row, and counting starts again at 1.
    if (!session_ || !observed_lap_frames || *observed_lap_frames == 0) {
        lap_watch_.reset();
        return;
    }
    const std::uint64_t frames = *observed_lap_frames;
    if (!lap_watch_ || lap_watch_->frames != frames) {
        // The count stops at its maximum, since wrapping to zero would drop a steady size below
        // the threshold again.
        lap_watch_ = LapWatch{frames, 1};
    } else if (lap_watch_->count < std::numeric_limits<std::uint32_t>::max()) {
        ++lap_watch_->count;
    }
    if (lap_watch_->count < kLapRotationTicks) {
        return;
    }
    // Ids are collected first so that retire_phase is not called while phases_ is being walked.
    std::vector<RackId> rotating;
    for (const auto& [id, phase] : phases_) {
        // A worker opened for 256 frames is listed when the steady lap is 512. One already opened
        // for 512 stays untouched.
        if (phase.kind == K::Installed && phase.lap_frames != frames) {
            rotating.push_back(id);
        }
    }
    for (RackId id : rotating) {
        retire_phase(host, sink, id, AfterQuiesce::Requeue);
    }
}

// Looks after workers that die while their reroute still waits in the queue. Their phase is
// Queued, so poll_faults, which looks only at Installed phases, would not notice them.
void RackManager::poll_waiting_reroute_faults(RackHost& host, RackRetirementSink& sink) {
    std::vector<RackId> dead;
    for (const QueuedRack& entry : queue_) {
        const RackPhase* phase = phase_of(entry.rack.id);
        if (std::holds_alternative<owner::Rerouting>(entry.owner) && phase && phase->kind == K::Queued &&
            phase->fault && phase->fault->fault()) {
            dead.push_back(entry.rack.id);
        }
    }
    for (RackId id : dead) {
        auto entry = std::ranges::find_if(queue_, [&](const QueuedRack& q) { return q.rack.id == id; });
        if (entry == queue_.end()) {
            continue;
        }
        // Copied because erasing the entry destroys the rack that the notice below still needs.
        const InstrumentRack rack = entry->rack;
        queue_.erase(entry);
        notice_reopen_fallback(rack);
        // A waiting reroute has not yet taken its worker out of the host, so it is fetched from
        // there. Without an engine there is nothing to remove, and no fence results.
        RackWorkerPtr worker = host.has_realtime_engine() ? host.remove_realtime_rack(id) : nullptr;
        std::optional<RetirementFence> fence = worker ? retire_rack(sink, std::move(worker)) : std::nullopt;
        RackPhase& phase = phases_.at(id);
        phase.generation = next_generation();
        // Clearing the token means a later Retired status of the dead worker is no longer stored
        // as this phase's telemetry.
        phase.worker_token.reset();
        phase.fault.reset();
        phase.since = Clock::now();
        phase.after_quiesce = AfterQuiesce::Requeue;
        phase.kind = K::Quiescing;
        // Without a fence nothing would end the quiescence later, so it is finished here directly.
        if (fence) {
            phase.fences.push_back(std::move(*fence));
        } else {
            finish_quiescence(phase);
        }
    }
}

// Takes dead installed workers out of the host and marks their racks as failed. Unlike a waiting
// reroute, the rack is not requeued here, and the error stays visible on the phase and its parts.
void RackManager::poll_faults(RackHost& host, RackRetirementSink& sink) {
    std::vector<std::pair<RackId, std::string>> faulted;
    for (const auto& [id, phase] : phases_) {
        if (phase.kind == K::Installed && phase.fault) {
            if (std::optional<std::string> text = phase.fault->fault()) {
                faulted.emplace_back(id, std::move(*text));
            }
        }
    }
    // The faults were gathered beforehand, so the host and the phases can be changed freely in
    // this loop.
    for (auto& [id, text] : faulted) {
        const std::uint64_t generation = next_generation();
        RackWorkerPtr worker = host.has_realtime_engine() ? host.remove_realtime_rack(id) : nullptr;
        std::optional<RetirementFence> fence = worker ? retire_rack(sink, std::move(worker)) : std::nullopt;
        RackPhase& phase = phases_.at(id);
        phase.generation = generation;
        phase.since = Clock::now();
        phase.kind = K::Failed;
        // The fault source is dropped with its worker, but the token stays, so the worker's final
        // Retired status can still reach the telemetry.
        phase.fault.reset();
        phase.error = text;
        // The phase is already Failed, yet it keeps the fence, because the old worker may not be
        // gone.
        if (fence) {
            phase.fences.push_back(std::move(*fence));
        }
        for (std::size_t part : phase.parts) {
            host.part_status_board().set(part, rr::play::Failed{text});
        }
    }
}

}  // namespace quova_app_racks_manager
