// The realtime half of a combined editor-and-realtime worker: the plug-in's processor, handed over by the editor
// half, runs lap after lap on a thread of its own. A state synchronisation holds processing paused at the state
// gate while the editor half, on the main thread, moves the state; at the stop lap the processor goes back to
// the editor half with the data plane.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "base/result.h"
#include "base/thread.h"
#include "kavlo/audio_unit/engine.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/combined_state_gate.h"
#include "kavlo/isolation/lap_loop.h"
#include "kavlo/isolation/plane.h"
#include "kavlo/isolation/rtworker_engine.h"
#include "kavlo/realtime/token.h"

namespace kavlo_isolation::ownedrealtime {

using session::SessionBootstrapError;

struct StoppedOwnedRealtimeWorker {
    rtworker::OwnedEditorRealtimeEngine engine;
    std::unique_ptr<plane::DataPlane> plane;
};

struct OwnedRealtimeWorkerError {
    std::unique_ptr<SessionBootstrapError> error;
};

using OwnedRun = base::Result<StoppedOwnedRealtimeWorker, OwnedRealtimeWorkerError>;

class OwnedRealtimeWorker {
  public:
    struct Capacities {
        std::uint32_t output_channels = 0;
        std::uint32_t max_frames = 0;  // the block ceiling
        std::uint32_t command_capacity = 0;
        std::uint32_t event_capacity = 0;
    };

    [[nodiscard]] static OwnedRealtimeWorker new_with_event_capacity(
        std::unique_ptr<plane::DataPlane> plane, std::unique_ptr<kavlo::realtime::RealtimeToken<float>> token,
        kavlo::realtime::RealtimeHandle handle, Capacities capacities, std::uint32_t latency_frames,
        std::shared_ptr<edworker::CombinedVstStateGate> state_gate);
    [[nodiscard]] static OwnedRealtimeWorker new64_with_event_capacity(
        std::unique_ptr<plane::DataPlane> plane, std::unique_ptr<kavlo::realtime::RealtimeToken<double>> token,
        kavlo::realtime::RealtimeHandle handle, Capacities capacities, std::uint32_t latency_frames,
        std::shared_ptr<edworker::CombinedVstStateGate> state_gate);
    [[nodiscard]] static OwnedRealtimeWorker new_audio_unit_with_event_capacity(
        std::unique_ptr<plane::DataPlane> plane, std::unique_ptr<kavlo::audio_unit::AudioUnitRealtimeEngine> engine,
        kavlo::realtime::RealtimeHandle handle, Capacities capacities);

    OwnedRealtimeWorker(OwnedRealtimeWorker&&) noexcept = default;
    OwnedRealtimeWorker& operator=(OwnedRealtimeWorker&&) noexcept = default;

    /// Runs laps until the stop lap; `deadline` bounds every wait.
    [[nodiscard]] static OwnedRun run(OwnedRealtimeWorker worker, tunla::session::AbsoluteDeadline deadline);

  private:
    OwnedRealtimeWorker(std::unique_ptr<plane::DataPlane> plane, rtworker::RtWorkerEngine engine, Capacities capacities,
                        std::shared_ptr<edworker::CombinedVstStateGate> state_gate);

    std::unique_ptr<plane::DataPlane> plane_;
    laploop::WorkerScratch scratch_;
    rtworker::RtWorkerEngine engine_;
    Capacities capacities_;
    std::shared_ptr<edworker::CombinedVstStateGate> state_gate_;
};

using RealtimeLoopThread = base::JoinHandle<OwnedRun>;

/// Starts the realtime half on its own thread; the handle's join gives the run's outcome. A thread that cannot
/// be started is a broken invariant.
[[nodiscard]] RealtimeLoopThread start_realtime_loop_thread(OwnedRealtimeWorker worker,
                                                            tunla::session::AbsoluteDeadline deadline);

}  // namespace kavlo_isolation::ownedrealtime
