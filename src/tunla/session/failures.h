// Failures as the session's backends meet them, and how each becomes the public `SessionFailure`.
#pragma once

#include <cstdint>
#include <optional>

#include "tunla/process/channel.h"
#include "tunla/process/identity.h"
#include "tunla/process/spawn.h"
#include "tunla/session/dispatcher.h"
#include "tunla/session/negotiation.h"
#include "tunla/session/session.h"

namespace tunla::session::internal {

using EK = SessionError::Kind;
using Stage = SessionTransactionState;

/// A backend failure before it becomes a `SessionFailure`: the reason and its native code.
struct Failure {
    SessionError reason;
    std::optional<int32_t> code;
};

[[nodiscard]] Failure failure(EK kind, std::optional<int32_t> code = std::nullopt);
[[nodiscard]] Failure negotiation_failure(NegotiationError error);
[[nodiscard]] Failure from_bootstrap_error(const process::BootstrapError& e);
[[nodiscard]] Failure from_transport_error(const process::MessageError& e);
[[nodiscard]] Failure from_dispatch_error(const DispatchError& e);
[[nodiscard]] Failure from_image_error(const process::ImageIdentityError& e);
[[nodiscard]] Failure from_running_image_error(const process::RunningImageError& e);
[[nodiscard]] SessionFailure make_failure(SessionOperation operation, Stage state, const Failure& f, bool poisoned,
                                          std::optional<ChildCleanupFacts> cleanup = std::nullopt,
                                          std::optional<ChildProcessLimitFacts> limit_facts = std::nullopt);

}  // namespace tunla::session::internal
