// Editor sessions: a rack's plug-in editor runs in a worker of its own that also plays the rack, so the rack's
// live worker leaves the engine first and the rack stays out of play until the session ends.
#include "quova/app/racks/manager/rack_manager.h"

namespace quova_app_racks_manager {

namespace {

using K = RackPhaseKind;

// Frozen racks, freezes and routing edits keep the rack; a running or pending editor session may begin again.
bool refuses_editor(const RackPhase& phase) {
    if (phase.kind == K::Freezing || phase.kind == K::Frozen || phase.kind == K::RoutingEdit) {
        return true;
    }
    return phase.kind == K::Quiescing &&
           (phase.after_quiesce == AfterQuiesce::Freeze || phase.after_quiesce == AfterQuiesce::RoutingEdit);
}

}  // namespace

std::pair<bool, std::uint64_t> RackManager::begin_editor(RackHost& host, const RackDocument& document,
                                                         RackRetirementSink& sink, RackId rack) {
    if (const RackPhase* phase = phase_of(rack); phase != nullptr && refuses_editor(*phase)) {
        return {false, 0};
    }
    const std::uint64_t generation = next_generation();
    remove_queued_owner(rack, sink);
    std::optional<RetirementFence> carried_fence;
    if (auto at = carried_.find(rack); at != carried_.end()) {
        RackWorkerPtr worker = std::move(at->second.worker);
        carried_.erase(at);
        carried_fence = retire_rack(sink, std::move(worker));
    }
    RackPhase* phase = phase_of(rack);
    if (phase == nullptr) {
        const InstrumentRack* version = shared_document_rack(document, rack);
        if (version == nullptr) {
            return {false, 0};  // the kept fence is released with it
        }
        phase = &insert_phase(rack, *version, K::Quiescing, generation);
    }
    phase->generation = generation;
    phase->since = Clock::now();
    phase->after_quiesce = AfterQuiesce::Edit;
    phase->shared_state.reset();
    if (carried_fence) {
        phase->fences.push_back(std::move(*carried_fence));
    }
    if (document.set_rack_lifecycle_generation) {
        document.set_rack_lifecycle_generation(rack, generation);
    }
    const bool fence_pending = !phase->old_workers_gone();
    if (host.has_realtime_engine()) {
        if (RackWorkerPtr worker = host.remove_realtime_rack(rack)) {
            phase->kind = K::Quiescing;
            if (auto fence = retire_rack(sink, std::move(worker))) {
                phase->fences.push_back(std::move(*fence));
            }
            return {true, generation};
        }
    }
    if (fence_pending || is_in_flight(rack)) {
        phase->kind = K::Quiescing;
    } else {
        phase->kind = K::Editing;
        phase->after_quiesce.reset();
    }
    return {true, generation};
}

bool RackManager::finish_editor(RackId rack, std::uint64_t generation) {
    RackPhase* phase = phase_of(rack);
    if (phase == nullptr || phase->generation != generation || phase->kind != K::Editing) {
        return false;
    }
    phase->kind = K::Requeue;
    phase->since = Clock::now();
    return true;
}

}  // namespace quova_app_racks_manager
