// The failure of every step of establishing, preparing, running and tearing down a worker session. It has no
// display text: callers report its diagnostic form, which names the variant and its fields.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "kavlo/isolation/blockwire_error.h"
#include "kavlo/isolation/layout.h"
#include "kavlo/isolation/plane_errors.h"
#include "kavlo/isolation/records.h"
#include "tunla/regions/batch.h"
#include "tunla/regions/liveness.h"
#include "tunla/regions/region.h"
#include "tunla/session/session.h"

namespace kavlo_isolation::session {

struct SessionBootstrapError;

namespace bootstrap {
struct Session {
    tunla::session::SessionFailure failure;
};
struct Rejected {
    tunla::session::SessionEndpoint by = tunla::session::SessionEndpoint::Receiver;
    std::uint32_t reason = 0;
    std::optional<tunla::session::ChildCleanupFacts> cleanup;
};
struct Hello {
    records::RecordError error;
};
struct ZeroSourceRevision {};
struct UnexpectedControlKind {
    std::uint32_t kind = 0;
};
struct Record {
    records::RecordError error;
};
struct Compose {
    plane::ComposeError error;
};
struct PeerFault {
    records::FaultBody fault;
};
struct Batch {
    tunla::regions::BatchError error;
};
struct Setup {
    layout::NativeSetupError error;
};
struct Region {
    tunla::regions::RegionError error;
};
struct DataPlaneFault {
    records::FaultBody fault;
};
struct EchoDeadlineExpired {};
struct RealtimeDeadlineExpired {};
struct BlockWire {
    blockwire::BlockWireError error;
};
struct PrepareRejected {};
struct RealtimeProtocol {
    std::uint16_t kind = 0;  // the wire kind of a frame that arrived out of order
};
struct RealtimePrepare {
    const char* reason = "";
};
struct EditorOp {
    const char* reason = "";
};
struct OfflinePrepare {
    const char* reason = "";
};
struct OfflineProtocol {
    const char* reason = "";
    std::uint64_t detail = 0;
};
struct OfflineDeadlineExpired {};
struct OfflineRender {
    std::uint64_t fault_bits = 0;
};
struct Aborted {
    std::shared_ptr<const SessionBootstrapError> error;
    std::shared_ptr<const tunla::session::CoordinatorAbortOutcome> abort;
    tunla::regions::ActiveLeaseFacts leases;
};
}  // namespace bootstrap

struct SessionBootstrapError {
    using Value =
        std::variant<bootstrap::Session, bootstrap::Rejected, bootstrap::Hello, bootstrap::ZeroSourceRevision,
                     bootstrap::UnexpectedControlKind, bootstrap::Record, bootstrap::Compose, bootstrap::PeerFault,
                     bootstrap::Batch, bootstrap::Setup, bootstrap::Region, bootstrap::DataPlaneFault,
                     bootstrap::EchoDeadlineExpired, bootstrap::RealtimeDeadlineExpired, bootstrap::BlockWire,
                     bootstrap::PrepareRejected, bootstrap::RealtimeProtocol, bootstrap::RealtimePrepare,
                     bootstrap::EditorOp, bootstrap::OfflinePrepare, bootstrap::OfflineProtocol,
                     bootstrap::OfflineDeadlineExpired, bootstrap::OfflineRender, bootstrap::Aborted>;
    Value value;

    /// Only from what the variant holds, so that asking whether a result converts to this error cannot recurse.
    template <class T>
    requires std::is_constructible_v<Value, T> SessionBootstrapError(T variant) : value(std::move(variant)) {}

    template <class T>
    [[nodiscard]] const T* as() const {
        return std::get_if<T>(&value);
    }
};

/// `Record(SequenceGap { expected: 3, actual: 2 })`, `RealtimePrepare { reason: "..." }`, `PrepareRejected`.
[[nodiscard]] std::string debug_text_of(const SessionBootstrapError& error);

}  // namespace kavlo_isolation::session
