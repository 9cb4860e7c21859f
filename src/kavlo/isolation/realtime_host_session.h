// A realtime worker's session on the host once its plug-in is prepared: the channel and IPC session, what the
// worker told of its plug-in, and the remote block engine that owns the data plane until the audio and control
// halves are assembled from it. A session that never got that far is aborted whole.
#pragma once

#include <optional>
#include <vector>

#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/remote_block_engine.h"

namespace kavlo_isolation::session {

struct RealtimeHostSession {
    SessionChannel channel;
    std::vector<offband::BusLayout> output_buses;
    offband::PluginMetadata metadata;  // speaker arrangements merged in; its audio inputs are the input buses
    std::optional<remote::RemoteBlockEngine> engine;  // taken out once, when the halves are assembled
    CoordinatorSession ipc;

    /// The engine; a session whose engine was taken already is a broken invariant named by `invariant`.
    [[nodiscard]] remote::RemoteBlockEngine take_engine(const char* invariant);

    /// Aborts a session whose engine never went into a running stream: the engine gives its plane back, the
    /// worker is told `fault`, then killed and reaped.
    [[nodiscard]] static AbortResult abort_before_assembly(RealtimeHostSession session,
                                                           tunla::session::AbsoluteDeadline deadline,
                                                           const records::FaultBody& fault);
};

}  // namespace kavlo_isolation::session
