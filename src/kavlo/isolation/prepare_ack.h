// The worker's answer to the host's `Prepare`, read the same way by the offline and the real-time sessions.
#pragma once

#include "base/result.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/records.h"

namespace kavlo_isolation::session {

/// An acknowledgement that refuses is `PrepareRejected` (the record decoder reads it as a refused field, which says
/// less); any other record is `RealtimeProtocol` with its wire kind; other failures keep their error.
[[nodiscard]] base::Result<records::PrepareAck, SessionBootstrapError> receive_prepare_ack(
    HostSession& host, tunla::session::AbsoluteDeadline deadline);

}  // namespace kavlo_isolation::session
