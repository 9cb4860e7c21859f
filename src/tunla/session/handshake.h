// What both roles do before a session is ready: checking the options, offering limits and atomics, and
// exchanging negotiation frames over the channel.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "tunla/process/channel.h"
#include "tunla/session/failures.h"
#include "tunla/session/negotiation.h"

namespace tunla::session::internal {

constexpr const char* kPublicBootstrapVariable = "TUNLA_VNEXT_PUBLIC_BOOTSTRAP";

/// The option checks both roles share.
[[nodiscard]] std::optional<Failure> validate_options(const SessionOptions& options);
/// The limits offered over the channel: small enough that a HELLO and a control frame each fit one message.
[[nodiscard]] base::Result<SessionLimits, Failure> offered_limits(const SessionOptions& options);
[[nodiscard]] base::Result<LocalAtomicCapabilities, Failure> discover_atomic_capabilities();
/// Whether `name` is one of the environment entries the library sets itself.
[[nodiscard]] bool reserved_name(const std::string& name);
/// The environment entry by which the helper knows it was started as a worker.
[[nodiscard]] std::string public_bootstrap_entry();
[[nodiscard]] base::Result<std::vector<std::string>, Failure> encode_environment(
    const std::vector<std::pair<std::string, std::string>>& entries);
[[nodiscard]] HelloFrame hello_of(const SessionOptions& options, const SessionLimits& limits, const AtomicOffer& offer,
                                  const SessionNonce& nonce, Endpoint endpoint);
[[nodiscard]] base::Result<void, Failure> send_frame(const process::Channel& channel, const NegotiationFrame& frame,
                                                     AbsoluteDeadline deadline);
[[nodiscard]] base::Result<NegotiationFrame, Failure> receive_frame(const process::Channel& channel, Endpoint from,
                                                                    AbsoluteDeadline deadline);
/// The public rule for rejections: library reasons 1 to 3, or application reasons with bit 31 set.
[[nodiscard]] bool acceptable_rejection_reason(uint32_t reason);

}  // namespace tunla::session::internal
