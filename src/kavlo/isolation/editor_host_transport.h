// The plain host session as the editor client's transport: the control channel of an editor worker whose
// realtime half, if it had one, has stopped. Ending the worker takes the session out for good, tells the worker
// why with a `Fault` record and kills and reaps it; the orderly end shuts it down.
#pragma once

#include <optional>
#include <utility>

#include "kavlo/isolation/editor_client.h"
#include "kavlo/isolation/host_session.h"

namespace kavlo_isolation::workereditor {

/// The fault an editor failure reports: a failed operation (1) of an editor session (4).
inline constexpr records::FaultBody kEditorFault{records::fault_code::kFailed, records::fault_operation::kProcess, 0,
                                                 0};

class HostSessionTransport {
  public:
    explicit HostSessionTransport(std::optional<session::HostSession> session) : session_(std::move(session)) {}

    [[nodiscard]] bool torn_down() const { return !session_.has_value(); }
    [[nodiscard]] base::Result<void, tunla::session::SessionFailure> send_control(
        std::uint32_t kind, std::span<const std::uint8_t> bytes, tunla::session::AbsoluteDeadline deadline) {
        return session_->ipc().send_control(kind, bytes, deadline);
    }
    [[nodiscard]] base::Result<tunla::session::ControlFrame, tunla::session::SessionFailure> receive_control(
        tunla::session::AbsoluteDeadline deadline) {
        return session_->ipc().receive_control(deadline);
    }
    /// Kills and reaps the worker within the kill window; its exit status, none when it was gone already.
    std::optional<WorkerExitStatus> editor_abort() {
        if (!session_) {
            return std::nullopt;
        }
        session::HostSession host = std::move(*session_);
        session_.reset();
        const auto now = tunla::session::AbsoluteDeadline::at(tunla::session::AbsoluteDeadline::Clock::now());
        auto aborted = session::HostSession::abort_with(std::move(host), session::abort_deadline(now), kEditorFault);
        return aborted.abort.cleanup.direct_child;
    }
    [[nodiscard]] base::Result<std::optional<WorkerExitStatus>, session::SessionBootstrapError> shutdown(
        tunla::session::AbsoluteDeadline deadline) {
        session::HostSession host = std::move(*session_);
        session_.reset();
        auto done = TRY(session::HostSession::shutdown(std::move(host), deadline));
        return done.exit.direct_child;
    }

    [[nodiscard]] std::optional<session::HostSession>& session() { return session_; }

  private:
    std::optional<session::HostSession> session_;
};

static_assert(EditorFinishTransport<HostSessionTransport>);

}  // namespace kavlo_isolation::workereditor
