// The worker's side of a session: the process entry of a worker mode, which protects the process, watches its
// parent and then accepts the host's hello, acknowledges it, assembles its half of the data plane and runs the
// work of its kind; and the preparation handshake of the offline stream worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/hello.h"
#include "kavlo/isolation/idle_loop.h"
#include "kavlo/isolation/plane.h"
#include "kavlo/isolation/session_channel.h"
#include "tunla/regions/batch.h"
#include "tunla/session/session.h"

namespace kavlo_isolation::session {

using idleloop::ReceiverSession;

/// What a worker runs once its session is established.
enum class Scenario : std::uint8_t {
    OffPlugin,   // "--kavlo-stream": the offline preparation handshake and render loop
    RtPlugin,    // "--kavlo-realtime": the realtime preparation handshake and lap loop
    EdPlugin,    // "--kavlo-editor": the editor worker service
    EdRtPlugin,  // "--kavlo-editor-realtime": the combined preparation handshake and control loop
};

/// "OffPlugin", "RtPlugin", "EdPlugin", "EdRtPlugin".
[[nodiscard]] const char* debug_text_of(Scenario scenario);

/// Exit statuses of a worker process.
inline constexpr int kWorkerSucceeded = 0;
inline constexpr int kWorkerFailed = 2;

/// The "--kavlo-stream" worker: protection, the orphan watchdog, then the session. Gives the exit status.
[[nodiscard]] int worker_stream_runner_process();
/// The "--kavlo-realtime" worker, likewise.
[[nodiscard]] int worker_realtime_runner_process();
/// The "--kavlo-editor" worker, likewise.
[[nodiscard]] int worker_editor_runner_process();
/// The "--kavlo-editor-realtime" worker, likewise.
[[nodiscard]] int worker_editor_realtime_runner_process();

/// The session of a worker whose receiver bootstrap was taken (or failed to be).
[[nodiscard]] base::Result<void, SessionBootstrapError> run_helper_inner(
    base::Result<void, tunla::session::SessionFailure> bootstrap, Scenario scenario);

/// The session timeout of KAVLO_STREAM_TIMEOUT_MS for a scenario: at least 30 seconds, at most an hour for an
/// offline worker and a hundred years of 365 days for a realtime or editor one.
[[nodiscard]] std::chrono::nanoseconds worker_session_timeout(std::optional<std::string_view> text, Scenario scenario);

/// The worker's failure path with whatever has been built: tells the host with a `Fault` record when the channel
/// exists and the error maps to one, releases the plane or abandons the assembler, drops the untaken regions and
/// aborts the session. Gives the error back.
[[nodiscard]] SessionBootstrapError helper_teardown(ReceiverSession session, SessionChannel* channel,
                                                    std::optional<plane::PlaneAssembler> assembler,
                                                    std::optional<tunla::regions::ActiveRegionSet> regions,
                                                    std::unique_ptr<plane::DataPlane> plane,
                                                    SessionBootstrapError error,
                                                    tunla::session::AbsoluteDeadline deadline);

/// The per-lap event capacity of a negotiated status payload, or the refusal.
[[nodiscard]] base::Result<std::uint32_t, SessionBootstrapError> status_event_capacity(std::uint32_t status_payload);
/// The per-lap command capacity of a negotiated command payload; 0 below the batch header.
[[nodiscard]] std::uint32_t command_capacity(std::uint32_t command_payload);

/// Prepares the selected plug-in for offline processing, describes it to the host and serves its blocks until
/// the host shuts the session down.
[[nodiscard]] base::Result<void, SessionBootstrapError> run_offline_handshake(
    ReceiverSession& session, SessionChannel& channel, plane::DataPlane& plane, const AcceptedHello& accepted,
    tunla::session::AbsoluteDeadline deadline);

/// Nothing for `RealtimeStop` (kind 9), else `RealtimeProtocol` with the kind.
[[nodiscard]] base::Result<void, SessionBootstrapError> verify_realtime_stop(std::uint16_t kind);

}  // namespace kavlo_isolation::session
