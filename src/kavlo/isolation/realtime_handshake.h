// The worker's half of preparing a plug-in for realtime processing: the host's `Prepare` and what precedes it,
// the plug-in opened, the acknowledgement and the plug-in's description, the start; then the laps until the
// host stops them.
#pragma once

#include "base/result.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/hello.h"
#include "kavlo/isolation/idle_loop.h"
#include "kavlo/isolation/plane.h"
#include "kavlo/isolation/session_channel.h"
#include "tunla/session/session.h"

namespace kavlo_isolation::session {

/// Prepares the plug-in the worker's environment selects, describes it, waits for `RealtimeStart`, runs the laps
/// on this thread and checks the `RealtimeStop` that ends them.
[[nodiscard]] base::Result<void, SessionBootstrapError> run_realtime_handshake(
    idleloop::ReceiverSession& session, SessionChannel& channel, plane::DataPlane& plane, const AcceptedHello& accepted,
    tunla::session::AbsoluteDeadline deadline);

}  // namespace kavlo_isolation::session
