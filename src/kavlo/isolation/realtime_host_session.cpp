/*
 * Moves the engine out of a prepared session, and ends an unassembled session by turning it back
 * into a plain host session that can be aborted.
 */
#include "kavlo/isolation/realtime_host_session.h"

#include "base/invariant.h"

namespace kavlo_isolation::session {

remote::RemoteBlockEngine RealtimeHostSession::take_engine(const char* invariant) {
    base::invariant(engine.has_value(), invariant);
    remote::RemoteBlockEngine taken = std::move(*engine);
    // Moving from an optional leaves it engaged, so without this reset a second take would pass
    // the invariant and return a moved-from engine.
    engine.reset();
    return taken;
}

AbortResult RealtimeHostSession::abort_before_assembly(RealtimeHostSession session,
                                                       tunla::session::AbsoluteDeadline deadline,
                                                       const records::FaultBody& fault) {
    auto plane = remote::RemoteBlockEngine::into_plane(
        session.take_engine("a negotiated realtime session still owns its engine"));
    HostSession host(session.channel, std::move(plane), std::move(session.ipc));
    return HostSession::abort_with(std::move(host), deadline, fault);
}

}  // namespace kavlo_isolation::session
