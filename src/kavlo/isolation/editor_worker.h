// The editor worker's main loop and the serving of one request: the document or name that must follow a request
// through the sideband is received first, the request runs on the editor service, and the reply goes back with
// its blob, if any. Refusals are ordinary replies; a malformed request or transfer, a reply that cannot be
// encoded, a failed transport or an unexpected session frame ends the worker.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/editor_records.h"
#include "kavlo/isolation/editor_service.h"
#include "kavlo/isolation/idle_loop.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/selected_class.h"
#include "kavlo/isolation/session_channel.h"
#include "kavlo/isolation/worker_plugin.h"
#include "kavlo/vst3/factory.h"

namespace kavlo_isolation::edworker {

/// The bounds of the names that follow a preset export and a channel context.
inline constexpr std::uint64_t kPresetNameBound = 65'536;
inline constexpr std::uint64_t kChannelNameBound = 4096;

namespace detail {
template <class ControlSession>
base::Result<std::vector<std::uint8_t>, session::SessionBootstrapError> receive_sideband(
    ControlSession& session, std::uint64_t bound, const char* non_state, tunla::session::AbsoluteDeadline deadline) {
    offband::StateAssembly assembly(bound, "sideband blob exceeds its operation-specific bound");
    auto received = offband::receive_state(session, deadline, assembly, non_state);
    if (!received) {
        if (auto* refusal = std::get_if<offband::Refusal>(&received.error())) {
            return base::fail(session::SessionBootstrapError(session::bootstrap::EditorOp{*refusal}));
        }
        return base::fail(session::SessionBootstrapError(
            session::bootstrap::Session{std::get<tunla::session::SessionFailure>(std::move(received.error()))}));
    }
    return std::move(*received);
}
}  // namespace detail

/// A component state or preset document of at most 256 MiB sent right after its request.
template <class ControlSession>
[[nodiscard]] base::Result<std::vector<std::uint8_t>, session::SessionBootstrapError> receive_restore_state(
    ControlSession& session, tunla::session::AbsoluteDeadline deadline) {
    return detail::receive_sideband(session, offband::kStateBound, "a non-state frame arrived inside a state restore",
                                    deadline);
}

/// The payload that follows an editor request, refused past the operation's own `bound`.
template <class ControlSession>
[[nodiscard]] base::Result<std::vector<std::uint8_t>, session::SessionBootstrapError> receive_bounded_editor_blob(
    ControlSession& session, std::uint64_t bound, tunla::session::AbsoluteDeadline deadline) {
    return detail::receive_sideband(session, bound, "a non-state frame arrived inside an editor blob transfer",
                                    deadline);
}

/// Serves one decoded request; on return its reply (and blob) has been sent.
[[nodiscard]] base::Result<void, session::SessionBootstrapError> service_editor_request(
    EditorService& service, idleloop::ServicedControl& control, const editor::DecodedEditorRequest& request,
    tunla::session::AbsoluteDeadline deadline);

/// The plain editor worker: opens the selected plug-in's controller, reports it ready and serves requests until
/// the host's `Shutdown`.
[[nodiscard]] base::Result<void, session::SessionBootstrapError> run_editor_worker(
    idleloop::ServicedControl& control, session::SessionChannel& channel, tunla::session::AbsoluteDeadline deadline);

}  // namespace kavlo_isolation::edworker
