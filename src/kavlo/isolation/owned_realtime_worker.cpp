/*
 * Drives a plug-in's processor lap after lap over the data plane, on a thread of its own. The
 * factories wrap the processor and its handle in one engine type, and `run` consumes the finished
 * worker. A stop lap hands the engine and the plane back, a state-sync lap can lead into a pause
 * agreed with the editor half through the shared state gate, and other laps simply go on to the
 * next. Where there is a gate, it hears that processing has stopped on each way out of `run`.
 */
#include "kavlo/isolation/owned_realtime_worker.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "kavlo/isolation/blockwire.h"

namespace kavlo_isolation::ownedrealtime {
namespace {

namespace bw = blockwire;
namespace rt = kavlo::realtime;
namespace ts = tunla::session;
using edworker::CombinedVstStateGate;
using edworker::GateState;

// The longest single sleep in `after_deadline`.
constexpr std::chrono::milliseconds kParkStep{1};

/// Tells the editor half, on every way out of the loop, that processing has stopped.
class StateGateTerminalizer {
  public:
    // The gate may be null, as it is for Audio Unit workers; the destructor then does nothing.
    explicit StateGateTerminalizer(std::shared_ptr<CombinedVstStateGate> gate) : gate_(std::move(gate)) {}
    StateGateTerminalizer(const StateGateTerminalizer&) = delete;
    StateGateTerminalizer& operator=(const StateGateTerminalizer&) = delete;
    ~StateGateTerminalizer() {
        if (gate_) {
            gate_->processing_stopped();
        }
    }

  private:
    std::shared_ptr<CombinedVstStateGate> gate_;
};

OwnedRealtimeWorkerError ended_by(SessionBootstrapError error) {
    return OwnedRealtimeWorkerError{std::make_unique<SessionBootstrapError>(std::move(error))};
}

/// A failed pause or resume ends the run only once the deadline has passed, so that the host sees the fault
/// in its laps' absence rather than a worker gone at once.
OwnedRealtimeWorkerError after_deadline(const char* reason, ts::AbsoluteDeadline deadline) {
    // Blocks the calling thread. With 5 ms left it sleeps 1 ms at a time, and with 0.4 ms left it
    // sleeps just those 0.4 ms, so the wait is not rounded up to a full step.
    while (!deadline.is_expired()) {
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(deadline.remaining(), kParkStep));
    }
    return ended_by(SessionBootstrapError(session::bootstrap::EditorOp{reason}));
}

/// The processor's own end and begin of processing around a state sync; an Audio Unit has none.
struct TokenSwitch {
    rtworker::RtWorkerEngine& engine;

    // An engine without a token answers false, which `hold_for_state_sync` treats like a processor
    // that refused to end processing.
    [[nodiscard]] bool suspend() {
        return std::visit(
            base::overloaded{
                [](std::unique_ptr<rtworker::OwnedPluginEngine>& e) { return e->token->end_processing().has_value(); },
                [](std::unique_ptr<rtworker::OwnedPluginEngine64>& e) {
                    return e->token->end_processing().has_value();
                },
                [](auto&) { return false; },
            },
            engine.value());
    }
    [[nodiscard]] bool resume() {
        return std::visit(base::overloaded{
                              [](std::unique_ptr<rtworker::OwnedPluginEngine>& e) {
                                  return e->token->begin_processing().has_value();
                              },
                              [](std::unique_ptr<rtworker::OwnedPluginEngine64>& e) {
                                  return e->token->begin_processing().has_value();
                              },
                              [](auto&) { return false; },
                          },
                          engine.value());
    }
};

/// The pause of one state-sync lap: suspended, paused at the gate until the editor half is done, resumed.
std::optional<const char*> hold_for_state_sync(rtworker::RtWorkerEngine& engine, CombinedVstStateGate& gate) {
    // All three failures latch this same fault in the engine's shared state; the returned text is
    // what tells them apart.
    const rt::RealtimeFault broken{rt::RealtimeFault::Kind::InvariantViolation, 0};
    TokenSwitch processing{engine};
    if (!processing.suspend()) {
        gate.processing_pause_failed();
        engine.shared()->latch_fault(broken);
        return "VST3 processing refused to suspend for state sync";
    }
    // Announced only after the token has ended processing, because the editor half may move the
    // state from here on.
    gate.processing_paused();
    // Blocks this thread until the gate answers. On false the processor stays suspended: no resume
    // is tried, and the run is over.
    if (!gate.processing_wait_for_resume()) {
        gate.processing_stopped();
        engine.shared()->latch_fault(broken);
        return "VST3 state sync terminalized while processing was suspended";
    }
    if (!processing.resume()) {
        // The gate is told the outcome after the attempt, not before it, so the editor half does
        // not take a refused resume for a running processor.
        gate.processing_resumed(false);
        engine.shared()->latch_fault(broken);
        return "VST3 processing refused to resume after state sync";
    }
    gate.processing_resumed(true);
    return std::nullopt;
}

// Moves the processor and its handle out of the engine wrapper, which is then destroyed. The
// latency stored beside a VST 3 token is not carried along.
rtworker::OwnedEditorRealtimeEngine hand_back(rtworker::RtWorkerEngine engine) {
    return std::visit(base::overloaded{
                          [](std::unique_ptr<rtworker::OwnedPluginEngine>& e) {
                              return rtworker::OwnedEditorRealtimeEngine{std::move(e->token), std::move(e->handle)};
                          },
                          [](std::unique_ptr<rtworker::OwnedPluginEngine64>& e) {
                              return rtworker::OwnedEditorRealtimeEngine{std::move(e->token), std::move(e->handle)};
                          },
                          [](rtworker::OwnedAudioUnitEngine& e) {
                              return rtworker::OwnedEditorRealtimeEngine{std::move(e.engine), std::move(e.handle)};
                          },
                          [](auto&) -> rtworker::OwnedEditorRealtimeEngine {
                              // The worker's constructor is private and its three factories build
                              // just the three alternatives above, so reaching this one is a
                              // programming error.
                              base::invariant_failed("only a combined engine can leave the owned lap loop");
                          },
                      },
                      engine.value());
}

}  // namespace

// `scratch_` is declared before `engine_` and so is initialised first; it needs the engine's input
// count and sample format, and is therefore filled in the body.
OwnedRealtimeWorker::OwnedRealtimeWorker(std::unique_ptr<plane::DataPlane> plane, rtworker::RtWorkerEngine engine,
                                         Capacities capacities, std::shared_ptr<CombinedVstStateGate> state_gate)
    : plane_(std::move(plane)),
      engine_(std::move(engine)),
      capacities_(capacities),
      state_gate_(std::move(state_gate)) {
    // Asks the member `engine_`, because the parameter `engine` has been moved from by now.
    const auto inputs = static_cast<std::uint32_t>(engine_.input_channel_count(capacities.output_channels));
    scratch_ = laploop::WorkerScratch::new_with_channel_counts_for_format(
        capacities.output_channels, inputs, capacities.max_frames, capacities.command_capacity,
        capacities.event_capacity, inputs == 0, engine_.is_f64() ? bw::kSampleFormatF64 : bw::kSampleFormatF32);
}

OwnedRealtimeWorker OwnedRealtimeWorker::new_with_event_capacity(std::unique_ptr<plane::DataPlane> plane,
                                                                 std::unique_ptr<rt::RealtimeToken<float>> token,
                                                                 rt::RealtimeHandle handle, Capacities capacities,
                                                                 std::uint32_t latency_frames,
                                                                 std::shared_ptr<CombinedVstStateGate> state_gate) {
    // The engine wrapper owns the token from here until `hand_back` moves it out again at the stop
    // lap.
    auto owned = std::make_unique<rtworker::OwnedPluginEngine>(
        rtworker::OwnedPluginEngine{std::move(token), std::move(handle), latency_frames});
    return OwnedRealtimeWorker(std::move(plane), rtworker::RtWorkerEngine(std::move(owned)), capacities,
                               std::move(state_gate));
}

OwnedRealtimeWorker OwnedRealtimeWorker::new64_with_event_capacity(std::unique_ptr<plane::DataPlane> plane,
                                                                   std::unique_ptr<rt::RealtimeToken<double>> token,
                                                                   rt::RealtimeHandle handle, Capacities capacities,
                                                                   std::uint32_t latency_frames,
                                                                   std::shared_ptr<CombinedVstStateGate> state_gate) {
    auto owned = std::make_unique<rtworker::OwnedPluginEngine64>(
        rtworker::OwnedPluginEngine64{std::move(token), std::move(handle), latency_frames});
    return OwnedRealtimeWorker(std::move(plane), rtworker::RtWorkerEngine(std::move(owned)), capacities,
                               std::move(state_gate));
}

// Passes no state gate, so a state-sync lap ends such a worker's run with an error instead of a
// pause.
OwnedRealtimeWorker OwnedRealtimeWorker::new_audio_unit_with_event_capacity(
    std::unique_ptr<plane::DataPlane> plane, std::unique_ptr<kavlo::audio_unit::AudioUnitRealtimeEngine> engine,
    rt::RealtimeHandle handle, Capacities capacities) {
    return OwnedRealtimeWorker(
        std::move(plane),
        rtworker::RtWorkerEngine(rtworker::OwnedAudioUnitEngine{std::move(engine), std::move(handle)}), capacities,
        nullptr);
}

// Takes the worker by value. Only the stop lap returns the engine and the plane; on an error both
// are destroyed with the worker, and the caller gets the error alone.
OwnedRun OwnedRealtimeWorker::run(OwnedRealtimeWorker worker, ts::AbsoluteDeadline deadline) {
    // Holds its own reference to the gate and is destroyed after the result has been built,
    // whichever return is taken.
    const StateGateTerminalizer terminalizer(worker.state_gate_);
    rtworker::RtWorkerEngine& engine = worker.engine_;
    engine.begin_processing();  // a refused start is latched and the laps report it
    const Capacities& c = worker.capacities_;
    for (std::uint64_t lap = 1;; ++lap) {
        auto outcome = laploop::run_one_lap(*worker.plane_, engine, worker.scratch_, c.max_frames, c.command_capacity,
                                            lap, deadline);
        if (!outcome) {
            return base::fail(ended_by(std::move(outcome.error())));
        }
        if (*outcome == laploop::LapOutcome::Stopped) {
            // Told before the engine is handed back. The terminalizer reports the stop again as
            // `run` returns, so `processing_stopped` has to tolerate a second call.
            if (worker.state_gate_) {
                worker.state_gate_->processing_stopped();
            }
            return StoppedOwnedRealtimeWorker{hand_back(std::move(worker.engine_)), std::move(worker.plane_)};
        }
        if (*outcome != laploop::LapOutcome::StateSync) {
            continue;
        }
        if (!worker.state_gate_) {
            return base::fail(ended_by(SessionBootstrapError(
                session::bootstrap::EditorOp{"a state-sync lap arrived without a VST3 state gate"})));
        }
        if (worker.state_gate_->state() != GateState::Running) {
            continue;  // the editor half is not waiting for a pause
        }
        // The fault is latched inside the hold, so it is already set during the whole time that
        // `after_deadline` waits.
        if (auto failed = hold_for_state_sync(engine, *worker.state_gate_)) {
            return base::fail(after_deadline(*failed, deadline));
        }
    }
}

// The deadline is a fixed point in time, so the time taken to start the thread counts against it.
RealtimeLoopThread start_realtime_loop_thread(OwnedRealtimeWorker worker, ts::AbsoluteDeadline deadline) {
    // The lambda is `mutable` because it moves the worker on into `run`; the worker owns its plane
    // through a `unique_ptr` and cannot be copied.
    auto started = base::spawn("kavlo-realtime-laps", [worker = std::move(worker), deadline]() mutable {
        return OwnedRealtimeWorker::run(std::move(worker), deadline);
    });
    base::invariant(started.has_value(), "failed to spawn thread");
    return std::move(*started);
}

}  // namespace kavlo_isolation::ownedrealtime
