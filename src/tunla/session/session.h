// The public face of the worker-process library: one `Session` value whose type carries its role (`Coordinator`,
// the process that starts and supervises the helper, or `Receiver`, the helper) and its state (`Negotiating` or
// `Ready`). Operations wrong for a role or state do not exist on that type.
//
// Coordinator: `spawn`, then `decide`; on success the Ready operations; end with `try_close`, `wait_for_exit` or
// `abort`. Receiver (the same executable started in worker mode): `take_receiver_bootstrap` once, `from_bootstrap`,
// `decide_after_coordinator`; then the Ready operations; end with `try_close` or `abort`.
//
// Every blocking operation takes an absolute deadline, and every failure is one `SessionFailure` that says what
// failed, where the session stood and what is known of the peer and the helper process. A session is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "tunla/regions/batch.h"
#include "tunla/regions/liveness.h"
#include "tunla/session/control.h"
#include "tunla/session/values.h"

namespace tunla::process {
class Channel;
class ChildLifecycle;
class HeldExecutable;
}  // namespace tunla::process

namespace tunla::session {

class ControlDispatcher;
class NegotiatedTranscript;

struct Coordinator {};
struct Receiver {};
struct Negotiating {};
struct Ready {};

struct SessionError {
    enum class Kind : uint8_t {
        BackendUnavailable,
        InvalidInput,
        UnsupportedChildProcessLimits,
        DeadlineExpired,
        PeerDisconnected,
        IdentityMismatch,
        MalformedPeer,
        Ambiguous,
        NegotiationFailed,
        NativeNegotiation,  // negotiation
        Control,            // control
        Batch,              // batch
        ActiveLimit,
        PeerPreparationFailed,
        ActivationFailed,
        Poisoned,
        Native,
    };
    Kind kind = Kind::Native;
    NegotiationError negotiation = NegotiationError::ZeroLimit;
    ControlError control = ControlError::Poisoned;
    regions::BatchError batch;
    bool operator==(const SessionError&) const = default;
    [[nodiscard]] std::string message() const;
};

struct SessionFailure {
    SessionOperation operation = SessionOperation::Spawn;
    SessionTransactionState transaction_state = SessionTransactionState::NotEstablished;
    SessionError reason;
    std::optional<int32_t> native_code;
    bool poisoned = false;
    std::optional<PeerStatus> peer;
    std::optional<ChildCleanupFacts> cleanup;
    std::optional<ChildProcessLimitFacts> child_process_limit_facts;
    [[nodiscard]] std::string message() const;
};

/// A negotiation that ended with a REJECT: not a failure.
struct Rejection {
    uint32_t reason = 0;
    SessionEndpoint rejected_by = SessionEndpoint::Coordinator;
    std::optional<ChildCleanupFacts> cleanup;  // the terminated helper, on the coordinator
};

/// The helper's reasons for refusing the coordinator's HELLO start here; lower ones are the library's.
inline constexpr uint32_t kRejectionReasonBase = 0x80000000;

struct CoordinatorAbortOutcome {
    ChildCleanupFacts cleanup;
    std::optional<SessionFailure> failure;
};

/// A close that could not finish hands the session back.
template <class S>
struct LeasesActive {
    S session;
    regions::ActiveLeaseFacts leases;
};
template <class S>
struct CloseFailed {
    S session;
    SessionFailure failure;
};
struct Closed {
    std::optional<ChildCleanupFacts> cleanup;  // the reaped helper, on the coordinator
};

template <class Role, class State>
class Session;

using CoordinatorCloseOutcome =
    std::variant<Closed, LeasesActive<Session<Coordinator, Ready>>, CloseFailed<Session<Coordinator, Ready>>>;
using ReceiverCloseOutcome =
    std::variant<Closed, LeasesActive<Session<Receiver, Ready>>, CloseFailed<Session<Receiver, Ready>>>;

template <>
class Session<Coordinator, Ready> {
  public:
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    /// Dropping a session without closing it poisons its leases and kills and reaps the helper.
    ~Session();

    [[nodiscard]] base::Result<void, SessionFailure> send_control(uint32_t kind, std::span<const uint8_t> payload,
                                                                  AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<ControlFrame, SessionFailure> receive_control(AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<regions::TransferBatch, SessionError> new_transfer_batch() const;
    [[nodiscard]] base::Result<regions::ActiveRegionSet, SessionFailure> transfer_batch(regions::TransferBatch batch,
                                                                                        AbsoluteDeadline deadline);
    [[nodiscard]] regions::ActiveLeaseFacts active_leases() const;
    /// Whether the helper still runs; never blocks.
    [[nodiscard]] base::Result<PeerStatus, SessionFailure> poll_peer();
    [[nodiscard]] ChildCleanupFacts wait_for_exit(AbsoluteDeadline deadline);
    [[nodiscard]] static CoordinatorCloseOutcome try_close(Session session, AbsoluteDeadline deadline);
    [[nodiscard]] static CoordinatorAbortOutcome abort(Session session, AbsoluteDeadline deadline);

    [[nodiscard]] pid_t helper_pid() const;

  private:
    friend class Session<Coordinator, Negotiating>;
    explicit Session(std::unique_ptr<ControlDispatcher> dispatcher);
    [[nodiscard]] SessionFailure ready_failure(SessionOperation operation, SessionError reason,
                                               std::optional<int32_t> code) const;
    std::unique_ptr<ControlDispatcher> dispatcher_;
};

template <>
class Session<Receiver, Ready> {
  public:
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    [[nodiscard]] base::Result<void, SessionFailure> send_control(uint32_t kind, std::span<const uint8_t> payload,
                                                                  AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<ControlFrame, SessionFailure> receive_control(AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<regions::ActiveRegionSet, SessionFailure> receive_batch(
        const regions::ExpectedBatch& expected, AbsoluteDeadline deadline);
    [[nodiscard]] regions::ActiveLeaseFacts active_leases() const;
    /// Never waits.
    [[nodiscard]] static ReceiverCloseOutcome try_close(Session session);
    static void abort(Session session);

  private:
    friend class Session<Receiver, Negotiating>;
    explicit Session(std::unique_ptr<ControlDispatcher> dispatcher);
    [[nodiscard]] SessionFailure ready_failure(SessionOperation operation, SessionError reason,
                                               std::optional<int32_t> code) const;
    std::unique_ptr<ControlDispatcher> dispatcher_;
};

using CoordinatorNegotiation = std::variant<Session<Coordinator, Ready>, Rejection, SessionFailure>;

template <>
class Session<Coordinator, Negotiating> {
  public:
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    /// Dropping a negotiating session kills and reaps the helper.
    ~Session();

    /// Starts the helper suspended, proves its identity, resumes it, authenticates its first message and exchanges
    /// HELLOs, all within the options' deadline.
    [[nodiscard]] static base::Result<Session, SessionFailure> spawn(const SessionCommand& command,
                                                                     const SessionOptions& options);
    /// 0 accepts the helper's HELLO; any other value rejects it with that reason, and the helper is terminated.
    /// Bounded by the deadline given to `spawn`.
    [[nodiscard]] static CoordinatorNegotiation decide(Session session, uint32_t decision);

    /// The helper's application payload from its HELLO.
    [[nodiscard]] const std::vector<uint8_t>& peer_payload() const;
    [[nodiscard]] pid_t helper_pid() const;

  private:
    struct State;
    explicit Session(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// The receiver's Ready session and what its decision function accepted with.
template <class Accepted>
struct ReceiverReady {
    Session<Receiver, Ready> session;
    Accepted accepted;
};

template <>
class Session<Receiver, Negotiating> {
  public:
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    /// Connects to the coordinator through the bootstrap environment and exchanges HELLOs.
    [[nodiscard]] static base::Result<Session, SessionFailure> from_bootstrap(const SessionOptions& options);

    /// Hands the coordinator's application payload to `decide`, which accepts with a value or rejects with a
    /// reason (kRejectionReasonBase plus its own code); then sends the ACCEPT or REJECT.
    template <class Decide>
    [[nodiscard]] static auto decide_after_coordinator(Session session, Decide&& decide) {
        using Decision = std::invoke_result_t<Decide&, std::span<const uint8_t>>;
        using Accepted = typename Decision::value_type;
        using Outcome = std::variant<ReceiverReady<Accepted>, Rejection, SessionFailure>;
        std::optional<Accepted> accepted;
        auto ask = [&](std::span<const uint8_t> payload) -> std::optional<uint32_t> {
            Decision decision = decide(payload);
            if (!decision) {
                return decision.error();
            }
            accepted.emplace(std::move(decision).value());
            return std::nullopt;
        };
        auto outcome = decide_with(std::move(session), ask);
        if (auto* ready = std::get_if<Session<Receiver, Ready>>(&outcome)) {
            return Outcome(ReceiverReady<Accepted>{std::move(*ready), std::move(*accepted)});
        }
        if (auto* rejected = std::get_if<Rejection>(&outcome)) {
            return Outcome(std::move(*rejected));
        }
        return Outcome(std::get<SessionFailure>(std::move(outcome)));
    }

  private:
    struct State;
    explicit Session(std::unique_ptr<State> state);
    using Decision = std::function<std::optional<uint32_t>(std::span<const uint8_t>)>;
    [[nodiscard]] static std::variant<Session<Receiver, Ready>, Rejection, SessionFailure> decide_with(
        Session session, const Decision& decide);
    std::unique_ptr<State> state_;
};

/// Succeeds once per process, and only when the process was started as a helper; the marker is then removed from
/// the environment. Worker entry points call it before building their session.
[[nodiscard]] base::Result<void, SessionFailure> take_receiver_bootstrap();

}  // namespace tunla::session
