/*
 * Coordinates a pause between a processing side and a side that needs processing held still,
 * through one state guarded by a mutex and one condition variable. The processing side reports
 * Paused and then waits; the other side waits for that report, receives a guard, and ends the
 * pause by resuming, terminalizing or dropping it. The last function stands apart and reconciles
 * two observations of a program selection.
 */
#include "kavlo/isolation/combined_state_gate.h"

namespace kavlo_isolation::edworker {

void CombinedVstStateGate::set(GateState state) {
    {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    // Both sides wait on this one condition with different predicates, so waking a single thread
    // could pick one that cannot proceed.
    changed_.notify_all();
}

GateState CombinedVstStateGate::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void CombinedVstStateGate::processing_paused() {
    set(GateState::Paused);
}

// Paused must be reported first, or this returns at once. Any state other than ResumeRequested
// ends the wait with false, such as the Stopped that terminalize sets.
bool CombinedVstStateGate::processing_wait_for_resume() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return state_ != GateState::Paused; });
    return state_ == GateState::ResumeRequested;
}

void CombinedVstStateGate::processing_resumed(bool ok) {
    set(ok ? GateState::Running : GateState::ResumeFailed);
}

void CombinedVstStateGate::processing_pause_failed() {
    set(GateState::PauseFailed);
}

void CombinedVstStateGate::processing_stopped() {
    {
        std::lock_guard lock(mutex_);
        // A recorded failure outlives the stop, so wait_until_paused still answers CouldNotResume
        // after a failed resume.
        if (state_ != GateState::PauseFailed && state_ != GateState::ResumeFailed) {
            state_ = GateState::Stopped;
        }
    }
    changed_.notify_all();
}

std::optional<CombinedVstStateGuard> CombinedVstStateGate::wait_until_paused(PauseRefusal& refusal) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return state_ != GateState::Running; });
    switch (state_) {
        case GateState::Paused:
            // The guard's destructor locks this same mutex, so it is released before a guard
            // exists.
            lock.unlock();
            return CombinedVstStateGuard(shared_from_this());
        // An earlier resume that is still unanswered is refused at once rather than waited out.
        case GateState::ResumeRequested:
        case GateState::ResumeFailed:
            refusal = PauseRefusal::CouldNotResume;
            return std::nullopt;
        default:
            refusal = PauseRefusal::CouldNotSuspend;
            return std::nullopt;
    }
}

CombinedVstStateGuard::~CombinedVstStateGuard() {
    if (!gate_) {
        return;
    }
    {
        std::lock_guard lock(gate_->mutex_);
        // A state such as Stopped is left alone; from Paused, the resume is requested without
        // waiting for its outcome.
        if (gate_->state_ != GateState::Paused) {
            return;
        }
        gate_->state_ = GateState::ResumeRequested;
    }
    gate_->changed_.notify_all();
}

bool CombinedVstStateGuard::resume() && {
    // Moving the pointer out leaves gate_ null, so the destructor does not request a second
    // resume.
    std::shared_ptr<CombinedVstStateGate> gate = std::move(gate_);
    std::unique_lock lock(gate->mutex_);
    if (gate->state_ != GateState::Paused) {
        return true;
    }
    gate->state_ = GateState::ResumeRequested;
    gate->changed_.notify_all();
    gate->changed_.wait(lock, [&] { return gate->state_ != GateState::ResumeRequested; });
    // False means processing runs again: processing_resumed(true) gives false here,
    // processing_resumed(false) gives true.
    return gate->state_ != GateState::Running;
}

void CombinedVstStateGuard::terminalize() && {
    std::shared_ptr<CombinedVstStateGate> gate = std::move(gate_);
    gate->set(GateState::Stopped);
}

std::optional<SelectionObservation> reconcile_program_selection_observation(std::optional<SelectionObservation> before,
                                                                            std::optional<SelectionObservation> after) {
    // A selection whose outcome the walk cannot vouch for.
    constexpr SelectionState kUnsettled = SelectionState::Failed;
    if (!before) {
        if (!after) {
            return std::nullopt;
        }
        return SelectionObservation{kUnsettled, after->sequence};
    }
    if (!after || before->kind == kUnsettled) {
        return SelectionObservation{kUnsettled, before->sequence};
    }
    if (after->kind == kUnsettled) {
        return SelectionObservation{kUnsettled, after->sequence};
    }
    // A pending selection may have been applied meanwhile; an applied one must have stayed as it was.
    const bool same = after->sequence == before->sequence;
    // With sequence 5 throughout, Pending then Applied returns the earlier Pending observation,
    // while Applied then Pending returns Failed. Applied 5 followed by Applied 6 also returns
    // Failed, with sequence 5.
    const bool kept = before->kind == SelectionState::Pending ? same : (same && after->kind == SelectionState::Applied);
    return kept ? before : SelectionObservation{kUnsettled, before->sequence};
}

}  // namespace kavlo_isolation::edworker
