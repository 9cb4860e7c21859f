// Following the document's racks: every rack's worker is kept, re-routed in place, reloaded, queued anew,
// released or failed, and the decision is recorded in its phase, the queue or the carried workers.
#include <algorithm>
#include <limits>

#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/rack_validation.h"

namespace quova_app_racks_manager {

namespace {

namespace rr = quova_app_racks;

// "Invalid rack routing: …" for the first fault of every rack, then for every rack sharing a part.
std::map<RackId, std::string> invalid_racks(std::span<const InstrumentRack> racks) {
    // The rack's first fault wins here because try_emplace leaves an existing entry alone, so a
    // rack with two faults shows the message of the one listed first.
    std::map<RackId, std::string> invalid;
    for (const rr::RackValidationFault& fault : rr::validate_racks(racks)) {
        invalid.try_emplace(fault.rack, "Invalid rack routing: " + rr::fault_kind_text(fault.kind));
    }
    std::map<std::size_t, RackId> owners;
    for (const InstrumentRack& rack : racks) {
        for (const rr::RackMemberRoute& member : rack.members) {
            // The map holds the last rack seen with each part. With part index 3 in racks 1, 2 and
            // 3, rack 2 marks itself and rack 1, takes over the entry, and rack 3 then marks
            // itself and rack 2, so all three end up invalid. A part listed twice within one rack
            // is no conflict here.
            auto [at, fresh] = owners.try_emplace(member.part_index, rack.id);
            if (!fresh && at->second != rack.id) {
                // Parts are shown counted from one, so index 3 reads as part 4. The largest index
                // is shown unchanged, since adding one would wrap it to 0.
                const std::size_t shown = member.part_index == std::numeric_limits<std::size_t>::max()
                                              ? member.part_index
                                              : member.part_index + 1;
                const std::string message =
                    "Invalid rack routing: part " + std::to_string(shown) + " belongs to more than one rack";
                // Plain assignment, unlike the try_emplace above: a shared part replaces a
                // validation fault already recorded for either rack.
                invalid[rack.id] = message;
                invalid[at->second] = message;
            }
            at->second = rack.id;
        }
    }
    return invalid;
}

// What is to happen to one carried worker that can't be kept. The rack is a copy of the document's
// version and is absent when the document no longer has it; the error is filled for the Fail
// target.
struct CarriedDecision {
    RackId rack_id = 0;
    std::optional<InstrumentRack> rack;
    AfterQuiesce after = AfterQuiesce::Requeue;
    std::optional<std::string> error;
};

}  // namespace

// Retires the carried workers that no longer serve their racks and moves each rack's phase into
// quiescence. It works in two passes: the first only decides, because erasing from carried_ while
// looping over it would invalidate the loop's iterator, and the second retires and records.
void RackManager::sweep_invalid_carried(RackHost& host, const RackDocument& document,
                                        const std::map<RackId, std::string>& invalid, RackRetirementSink& sink) {
    std::vector<CarriedDecision> decisions;
    std::vector<InstrumentRack> reloads;
    for (auto& [id, carried] : carried_) {
        const InstrumentRack* d = rr::rack_with_id(document.racks, id);
        CarriedDecision decision{id, d ? std::optional(*d) : std::nullopt};
        const RackPhase* phase = phase_of(id);
        std::optional<std::string> fault = carried.worker->voice().fault();
        // The order of these tests is the precedence of the outcomes. An editor session comes
        // first, so a rack that is being edited stays with its session even when its routing is
        // invalid or its worker has a fault.
        if (phase && (phase->kind == RackPhaseKind::Editing ||
                      (phase->kind == RackPhaseKind::Quiescing && phase->after_quiesce == AfterQuiesce::Edit))) {
            decision.after = AfterQuiesce::Edit;
        } else if (auto bad = invalid.find(id); bad != invalid.end()) {
            decision.after = AfterQuiesce::Fail;
            decision.error = bad->second;
        } else if (fault) {
            decision.after = AfterQuiesce::Fail;
            decision.error = fault;
        } else if ((admitted_ && !admitted_->contains(id)) || d == nullptr) {
            decision.after = AfterQuiesce::Release;
        } else {
            // The change is measured from the version the worker is known to serve, not from a
            // queued one. The worker stays only if that change allows carrying and the new routes
            // also fit the outputs it really has.
            const rr::RerouteClass change = rr::classify(carried.rack, d);
            if (rr::worker_may_carry(change) && rr::routes_fit_layout(*d, worker_output_layout(*carried.worker))) {
                continue;  // the worker still serves the rack
            }
            decision.after = AfterQuiesce::Requeue;
            // Only a change of routing alone earns a notice, since there the user could expect the
            // worker to carry on; other changes lead to a reload without one.
            if (change == rr::RerouteClass::RouteOnly) {
                reloads.push_back(*d);
            }
        }
        decisions.push_back(std::move(decision));
    }
    for (const InstrumentRack& rack : reloads) {
        notice_reopen_fallback(rack);
    }
    for (CarriedDecision& decision : decisions) {
        auto at = carried_.find(decision.rack_id);
        // The entry is moved out before the erase because its rack is still needed below, as the
        // version for a new phase when the document has none.
        CarriedRack carried = std::move(at->second);
        carried_.erase(at);
        std::optional<RetirementFence> fence = retire_rack(sink, std::move(carried.worker));
        RackPhase* phase = phase_of(decision.rack_id);
        // An editor session waits for its rack under the generation it was given, so that
        // generation must survive. For the other targets a new one makes earlier results and
        // tokens of the rack stale.
        const bool keep_generation =
            decision.after == AfterQuiesce::Edit && phase != nullptr &&
            (phase->kind == RackPhaseKind::Editing || phase->after_quiesce == AfterQuiesce::Edit);
        const std::uint64_t generation = keep_generation ? phase->generation : next_generation();
        if (phase == nullptr) {
            phase = &insert_phase(decision.rack_id, decision.rack ? *decision.rack : carried.rack,
                                  RackPhaseKind::Quiescing, generation);
        }
        phase->generation = generation;
        // Even a phase that was already Editing goes back to Quiescing, because the worker just
        // retired must be gone before the rack counts as released.
        phase->kind = RackPhaseKind::Quiescing;
        phase->after_quiesce = decision.after;
        phase->worker_token.reset();
        phase->fault.reset();
        phase->since = Clock::now();
        if (decision.after == AfterQuiesce::Fail) {
            phase->error = decision.error;
            for (std::size_t part : phase->parts) {
                host.part_status_board().set(part, rr::play::Failed{decision.error.value_or(std::string())});
            }
        }
        // With a new fence the phase waits for poll_quiescence. Without one it finishes here, but
        // only if no earlier worker is still being retired; otherwise it waits for those older
        // fences too.
        if (fence) {
            phase->fences.push_back(std::move(*fence));
        } else if (phase->old_workers_gone()) {
            finish_quiescence(*phase);
        }
    }
}

// Fails a shared rack whose routing is invalid. The id must belong to a rack in the document,
// because the lookup for a new phase is dereferenced unchecked; reconcile ensures this before
// calling.
void RackManager::reconcile_invalid(RackHost& host, const RackDocument& document, RackRetirementSink& sink, RackId rack,
                                    const std::string& message) {
    // The set gathers the members of each document rack with this id, so duplicate ids are covered
    // and a part listed twice is marked once.
    std::set<std::size_t> collected;
    for (const InstrumentRack& r : document.racks) {
        if (r.id == rack) {
            for (const rr::RackMemberRoute& member : r.members) {
                collected.insert(member.part_index);
            }
        }
    }
    const std::vector<std::size_t> parts(collected.begin(), collected.end());
    RackPhase* phase = phase_of(rack);
    // A rack that already failed with this same message is not retired again, so repeated passes
    // leave its generation alone. A different message goes through retirement again.
    const bool already_failed = phase && phase->kind == RackPhaseKind::Failed && phase->error == message;
    if (!already_failed) {
        if (phase) {
            retire_phase(host, sink, rack, AfterQuiesce::Fail);
        }
        phase = phase_of(rack);
        // With no phase there is no worker recorded here to wait for, so the rack starts directly
        // as Failed instead of passing through Quiescing.
        if (phase == nullptr) {
            phase =
                &insert_phase(rack, *rr::rack_with_id(document.racks, rack), RackPhaseKind::Failed, next_generation());
            phase->after_quiesce = AfterQuiesce::Fail;
        }
    }
    phase->parts = parts;
    phase->error = message;
    for (std::size_t part : parts) {
        host.part_status_board().set(part, rr::play::Failed{message});
    }
}

// Runs from the carried workers to the invalid racks, then the departed ones, then the wanted
// ones. Each stage relies on the earlier ones: invalid racks are left out of the wanted set, and
// carried workers that no longer fit are gone before a rack can be queued with one.
void RackManager::reconcile(RackHost& host, const RackDocument& document, RackRetirementSink& sink) {
    const std::map<RackId, std::string> invalid = invalid_racks(document.racks);
    sweep_invalid_carried(host, document, invalid, sink);
    for (const auto& [id, message] : invalid) {
        // Dedicated racks can be invalid too, but they get no phase here, since this manager
        // follows only shared racks.
        const bool shared = std::ranges::any_of(
            document.racks, [&](const InstrumentRack& r) { return r.id == id && !r.has_dedicated_shape(); });
        if (shared) {
            reconcile_invalid(host, document, sink, id, message);
        }
    }
    std::map<RackId, std::pair<InstrumentRack, std::uint64_t>> desired;
    for (const InstrumentRack& rack : document.racks) {
        if (!rack.has_dedicated_shape() && !invalid.contains(rack.id)) {
            desired.insert_or_assign(rack.id, std::pair(rack, rack.lifecycle_route_signature()));
        }
    }
    // This ends the life of a departed rack: one pass retires it toward Release, and a later pass
    // finds it Released and drops the phase. It runs before the departed racks are gathered, so
    // those already released are not retired again.
    std::erase_if(phases_, [&](const auto& entry) {
        return entry.second.kind == RackPhaseKind::Released && !desired.contains(entry.first);
    });
    // The ids are collected first so that phases_ is not being iterated while retire_phase works
    // on it.
    std::vector<RackId> departed;
    for (const auto& [id, phase] : phases_) {
        if (!desired.contains(id) && !invalid.contains(id)) {
            departed.push_back(id);
        }
    }
    for (RackId id : departed) {
        retire_phase(host, sink, id, AfterQuiesce::Release);
    }
    for (const auto& [id, wanted] : desired) {
        reconcile_desired(host, sink, wanted.first, wanted.second);
    }
    // Generations are reported last, because the steps above may have replaced them.
    if (document.set_rack_lifecycle_generation) {
        for (const auto& [id, phase] : phases_) {
            document.set_rack_lifecycle_generation(id, phase.generation);
        }
    }
}

// Brings one valid shared rack in line with the document. The tests run from the strongest hold to
// the weakest and the first that applies returns, so moving one changes which rule wins.
void RackManager::reconcile_desired(RackHost& host, RackRetirementSink& sink, const InstrumentRack& rack,
                                    std::uint64_t signature) {
    const RackId id = rack.id;
    const std::uint64_t state_hash = rack.state.content_hash();
    RackPhase* phase = phase_of(id);
    using K = RackPhaseKind;
    if (phase && (phase->kind == K::Freezing || phase->kind == K::RoutingEdit ||
                  (phase->kind == K::Quiescing && (phase->after_quiesce == AfterQuiesce::Freeze ||
                                                   phase->after_quiesce == AfterQuiesce::RoutingEdit)))) {
        return;  // a freeze or a routing edit holds the rack
    }
    // Frozen racks are handled before the admission test, so a rack with a current render keeps
    // playing it without being admitted. Both the route and the plug-in state must match, as the
    // render was made from both.
    if (phase && phase->kind == K::Frozen) {
        if (signature == phase->route_signature && state_hash == phase->state_hash) {
            return;  // the frozen render is current
        }
        if (std::optional<FrozenRackArtifactSet> stale = host.remove_frozen_rack(id)) {
            std::vector<FrozenRackArtifactSet> sets;
            sets.push_back(std::move(*stale));
            host.retire_frozen_racks_off_ui(std::move(sets));
        }
        // The phase takes the new route and state at once but is not queued in this pass. The next
        // pass finds it in Requeue with matching values and queues it if it is admitted.
        phase->generation = next_generation();
        phase->route_signature = signature;
        phase->state_hash = state_hash;
        phase->after_quiesce.reset();
        phase->kind = K::Requeue;
        phase->frozen_authority.reset();
        phase->since = Clock::now();
        return;
    }
    // An absent set admits every rack, while an empty one, the initial value, admits none. A
    // quiescing rack is left to finish first.
    if (admitted_ && !admitted_->contains(id)) {
        if (phase == nullptr) {
            insert_phase(id, rack, K::Released, next_generation()).route_signature = signature;
        } else if (phase->kind != K::Quiescing && phase->kind != K::Released) {
            retire_phase(host, sink, id, AfterQuiesce::Release);
        }
        for (const rr::RackMemberRoute& member : rack.members) {
            host.part_status_board().set(member.part_index, rr::play::OverBudget{});
        }
        return;
    }
    if (phase && phase->kind == K::Editing && phase->route_signature == signature) {
        // The editor session keeps its worker; only the new plug-in state is recorded.
        phase->state_hash = state_hash;
        phase->shared_state = rack.state;
    }
    if (phase == nullptr) {
        queue_rack(host, rack, signature, sink);
        return;
    }
    // The comparison covers Queued, Opening and Installed by their enum order, so reordering the
    // kinds would change this rule. Requeue and Released fall through, as they are queued below
    // with the new state anyway.
    if (phase->state_hash != state_hash) {
        if (phase->kind <= K::Installed || phase->kind == K::Failed) {
            retire_phase(host, sink, id, AfterQuiesce::Requeue);  // opened again with the new state
            return;
        }
        if (phase->kind == K::Quiescing) {
            return;
        }
    }
    if (phase->kind == K::Requeue || phase->kind == K::Released) {
        queue_rack(host, rack, signature, sink);
        return;
    }
    if (phase->kind == K::Freezing || phase->kind == K::Frozen || phase->kind == K::RoutingEdit ||
        phase->kind == K::Editing || phase->route_signature == signature) {
        return;
    }
    // Past this point the state is unchanged and only the route differs. An open under way may
    // finish if its worker can carry the new version; the phase keeps its old signature, so the
    // next pass sees the difference again.
    if (is_in_flight(id)) {
        if (phase->kind <= K::Opening && rr::worker_may_carry(rr::classify(in_flight_->rack, &rack))) {
            return;
        }
        retire_phase(host, sink, id, AfterQuiesce::Requeue);
        return;
    }
    if (phase->kind == K::Opening || phase->kind == K::Quiescing || phase->kind == K::Failed) {
        retire_phase(host, sink, id, AfterQuiesce::Requeue);
    } else if (phase->kind == K::Installed) {
        reroute_installed(host, sink, *phase, rack, signature);
    } else if (phase->kind == K::Queued) {
        reroute_queued(host, sink, rack, signature);
    }
}

// Re-routes a playing rack by queueing the new version with the installed one as its owner. Any
// doubt about reusing the worker ends in a reload through retire_phase instead.
void RackManager::reroute_installed(RackHost& host, RackRetirementSink& sink, RackPhase& phase,
                                    const InstrumentRack& rack, std::uint64_t signature) {
    const RackId id = rack.id;
    if (!phase.installed_rack || !phase.worker_token) {
        notice_reopen_fallback(rack);
        retire_phase(host, sink, id, AfterQuiesce::Requeue);
        return;
    }
    if (!rr::worker_may_carry(rr::classify(*phase.installed_rack, &rack))) {
        retire_phase(host, sink, id, AfterQuiesce::Requeue);
        return;
    }
    if (!rr::routes_fit_layout(rack, phase.output_layout)) {
        notice_reopen_fallback(rack);
        retire_phase(host, sink, id, AfterQuiesce::Requeue);
        return;
    }
    // A copy is needed, because the phase it comes from is moved away below while this version is
    // still used for the queue entry.
    const InstrumentRack installed = *phase.installed_rack;
    release_departing_members(host, id, installed.members, rack);
    // The running worker keeps serving until the re-routed install replaces it.
    RackPhase kept = std::move(phase);
    enqueue(rack, signature,
            owner::Rerouting{InstalledOwner{installed, kept.output_layout, *kept.worker_token, kept.lap_frames}}, {});
    // The phase is looked up again after enqueue, and the old reference is not used any more. The
    // worker's token, layout and tail are put back because that worker is still the one playing.
    RackPhase& queued = phases_.at(id);
    queued.output_layout = std::move(kept.output_layout);
    queued.lap_frames = kept.lap_frames;
    queued.opened_report = kept.opened_report;
    queued.tail = kept.tail;
    queued.worker_token = kept.worker_token;
    queued.fault = kept.fault;
}

// Updates a reroute or open that is still waiting in the queue. The entry is changed in place, so
// the rack keeps its position and its queueing time.
void RackManager::reroute_queued(RackHost& host, RackRetirementSink& sink, const InstrumentRack& rack,
                                 std::uint64_t signature) {
    const RackId id = rack.id;
    const std::uint64_t generation = next_generation();
    auto entry = std::ranges::find_if(queue_, [&](const QueuedRack& q) { return q.rack.id == id; });
    if (entry == queue_.end() || !rr::worker_may_carry(rr::classify(entry->rack, &rack))) {
        retire_phase(host, sink, id, AfterQuiesce::Requeue);
        return;
    }
    // A fresh owner has no worker to reuse, so any routing fits. The check comes before any member
    // is released, so a rack bound for a reload is not half re-routed first.
    bool fits = true;
    if (auto* rerouting = std::get_if<owner::Rerouting>(&entry->owner)) {
        fits = rr::routes_fit_layout(rack, rerouting->installed.output_layout);
    } else if (auto* carried = std::get_if<owner::Carried>(&entry->owner)) {
        fits = rr::routes_fit_layout(rack, worker_output_layout(*carried->carried.worker));
    }
    if (!fits) {
        notice_reopen_fallback(rack);
        retire_phase(host, sink, id, AfterQuiesce::Requeue);
        return;
    }
    if (auto* rerouting = std::get_if<owner::Rerouting>(&entry->owner)) {
        // Departing members are counted from the installed version, not the queued one. If A is
        // playing, B is queued and C arrives, the worker still serves A, so the members to release
        // are those in A but not in C.
        release_departing_members(host, id, rerouting->installed.rack.members, rack);
    } else if (auto* carried = std::get_if<owner::Carried>(&entry->owner)) {
        // The mask compares the queued version with the new one, so it must be taken before the
        // entry's rack is overwritten below.
        host.release_for_reroute(*carried->carried.worker, rr::affected_channel_mask(entry->rack, rack));
        carried->carried.rerouted = true;
    }
    entry->rack = rack;
    entry->generation = generation;
    entry->route_signature = signature;
    // The phase must carry the same generation and route as the queue entry, or the result of its
    // open would count as stale.
    RackPhase& phase = phases_.at(id);
    phase.generation = generation;
    phase.route_signature = signature;
    phase.parts = rack_member_parts(rack);
}

}  // namespace quova_app_racks_manager
