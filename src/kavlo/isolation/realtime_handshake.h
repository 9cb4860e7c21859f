// The worker's half of preparing a plug-in for realtime processing: the host's `Prepare` and what precedes it,
// the plug-in opened, the acknowledgement and the plug-in's description, the start; then the laps until the
// host stops them, on the main thread for a plain realtime worker, on a thread of their own beside the editor
// for a combined one.
#pragma once

#include <memory>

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

/// Prepares the selected plug-in with its editor, describes both, waits for `RealtimeStart`, starts the laps on
/// their own thread and serves the editor on this one until the host's `Shutdown`. The data plane goes to the
/// laps and comes back in `plane` when the worker ends in order.
[[nodiscard]] base::Result<void, SessionBootstrapError> run_editor_realtime_handshake(
    idleloop::ReceiverSession& session, SessionChannel& channel, std::unique_ptr<plane::DataPlane>& plane,
    const AcceptedHello& accepted, tunla::session::AbsoluteDeadline deadline);

}  // namespace kavlo_isolation::session
