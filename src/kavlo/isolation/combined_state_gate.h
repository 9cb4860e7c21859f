// The handshake through which a combined worker's main thread touches a VST 3 plug-in's component state while
// the processing thread stands still between two laps. The host arms a pause through the realtime commands; the
// processing thread reports it paused and waits, the main thread runs its operation and asks it to resume. A
// failed pause or resume is not a worker failure: it refuses the state operation, and the processing side decides
// from the gate whether it goes on. And the reconciliation of the processor's program-selection observations
// taken before and after the program identity was walked.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "kavlo/vst3/controller/realtime_controller.h"

namespace kavlo_isolation::edworker {

/// The gate's states; the numbering is fixed.
enum class GateState : std::uint8_t {
    Running = 0,          // processing runs; no state operation holds it
    Paused = 1,           // the processing thread stopped between laps and waits
    ResumeRequested = 2,  // the main thread finished its operation and asked processing to go on
    PauseFailed = 3,      // the processing thread could not pause
    ResumeFailed = 4,     // the processing thread could not resume
    Stopped = 5,          // processing has ended for good
};

/// Why the main thread cannot hold the processing paused.
enum class PauseRefusal : std::uint8_t {
    CouldNotResume,   // a resume is already pending or failed: the operation's status 11
    CouldNotSuspend,  // the pause failed or processing ended: status 12
};

class CombinedVstStateGate;

/// The main thread's hold on a paused gate. Dropped unreleased while the gate is still paused, it asks the
/// processing thread to resume.
class CombinedVstStateGuard {
  public:
    explicit CombinedVstStateGuard(std::shared_ptr<CombinedVstStateGate> gate) : gate_(std::move(gate)) {}
    CombinedVstStateGuard(CombinedVstStateGuard&& other) noexcept = default;
    CombinedVstStateGuard& operator=(CombinedVstStateGuard&&) = delete;
    ~CombinedVstStateGuard();

    /// Asks processing to resume and waits for its answer; true when resuming failed.
    [[nodiscard]] bool resume() &&;
    /// Ends processing for good: the plug-in's state can no longer be trusted.
    void terminalize() &&;

  private:
    std::shared_ptr<CombinedVstStateGate> gate_;
};

/// Shared by the main thread's editor service and the processing thread. Every change wakes all waiters.
class CombinedVstStateGate : public std::enable_shared_from_this<CombinedVstStateGate> {
  public:
    [[nodiscard]] static std::shared_ptr<CombinedVstStateGate> create() {
        return std::shared_ptr<CombinedVstStateGate>(new CombinedVstStateGate());
    }

    // The processing thread's side.
    void processing_paused();
    /// Waits while paused; true only when asked to resume.
    [[nodiscard]] bool processing_wait_for_resume();
    void processing_resumed(bool ok);
    void processing_pause_failed();
    /// Processing has ended; a failed pause or resume stays, so the main thread still learns why.
    void processing_stopped();

    // The main thread's side: waits while processing runs.
    [[nodiscard]] std::optional<CombinedVstStateGuard> wait_until_paused(PauseRefusal& refusal);

    [[nodiscard]] GateState state() const;

  private:
    friend class CombinedVstStateGuard;
    CombinedVstStateGate() = default;
    void set(GateState state);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    GateState state_ = GateState::Running;
};

/// What the processor made of a program selection; a failed one is also one the walk cannot vouch for.
using SelectionState = kavlo::controller::ProgramSelectionObservation::State;

/// The processor's last program selection: its state and sequence.
struct SelectionObservation {
    SelectionState kind = SelectionState::Pending;
    std::uint64_t sequence = 0;
    friend bool operator==(const SelectionObservation&, const SelectionObservation&) = default;
};

/// What the observations taken before and after a program-identity walk say about the selection in between:
/// unchanged (the state it had), or failed when it moved or failed.
[[nodiscard]] std::optional<SelectionObservation> reconcile_program_selection_observation(
    std::optional<SelectionObservation> before, std::optional<SelectionObservation> after);

}  // namespace kavlo_isolation::edworker
