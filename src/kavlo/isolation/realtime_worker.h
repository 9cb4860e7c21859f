// The lap loop of a plain realtime worker: the plug-in processes lap after lap on the worker's main thread until
// the host's stop lap, applies a new component state whenever the host synchronises one, and is finished at the
// end.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/idle_loop.h"
#include "kavlo/isolation/plane.h"
#include "kavlo/isolation/rtworker_engine.h"
#include "kavlo/isolation/state_sync.h"
#include "tunla/session/session.h"

namespace kavlo_isolation::realtimeworker {

using session::SessionBootstrapError;

/// Runs laps until the stop lap, then finishes the engine. `deadline` bounds every wait of the whole loop.
[[nodiscard]] base::Result<void, SessionBootstrapError> run_realtime_worker_with_event_capacity(
    plane::DataPlane& plane, idleloop::ReceiverSession& session, rtworker::RtWorkerEngine engine,
    std::uint32_t output_channels, std::uint32_t max_frames, std::uint32_t command_capacity,
    std::uint32_t event_capacity, tunla::session::AbsoluteDeadline deadline);

/// Applies `state` to the engine's plug-in between laps, with a backup put back when the plug-in refuses it.
[[nodiscard]] statesync::StateSyncStatus apply_synchronised_state(rtworker::RtWorkerEngine& engine,
                                                                  std::span<const std::uint8_t> state);

}  // namespace kavlo_isolation::realtimeworker
