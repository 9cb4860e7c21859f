// Ready sessions of both roles: control frames, region batches, the peer's state, closing and aborting.
#include "tunla/session/session.h"

#include <unistd.h>

#include "tunla/process/channel.h"
#include "tunla/process/identity.h"
#include "tunla/process/lifecycle.h"
#include "tunla/process/spawn.h"
#include "tunla/regions/region.h"
#include "tunla/session/dispatcher.h"
#include "tunla/session/failures.h"
#include "tunla/session/handshake.h"
#include "tunla/session/negotiation.h"

namespace tunla::session {

using namespace internal;

namespace {

// Reads the poisoned flag after the dispatcher call has failed, so a failure that poisoned the
// dispatcher on its way out is reported as Stage::Poisoned, while one that left it usable is
// reported as Stage::Ready. Callers that poison the dispatcher themselves must do so before
// building the failure, or it will carry the wrong stage.
SessionFailure dispatcher_failure(const ControlDispatcher& dispatcher, SessionOperation operation, const Failure& f) {
    const bool poisoned = dispatcher.poisoned();
    return make_failure(operation, poisoned ? Stage::Poisoned : Stage::Ready, f, poisoned);
}

// Shared by both roles. Success carries no value; an error is translated from the dispatcher's own
// type and stamped with the stage the dispatcher is in afterwards.
base::Result<void, SessionFailure> send_on(ControlDispatcher& dispatcher, uint32_t kind,
                                           std::span<const uint8_t> payload, AbsoluteDeadline deadline) {
    if (auto sent = dispatcher.send(kind, payload, deadline); !sent) {
        return base::fail(
            dispatcher_failure(dispatcher, SessionOperation::SendControl, from_dispatch_error(sent.error())));
    }
    return {};
}

base::Result<ControlFrame, SessionFailure> receive_on(ControlDispatcher& dispatcher, AbsoluteDeadline deadline) {
    auto frame = dispatcher.receive(deadline);
    if (!frame) {
        return base::fail(
            dispatcher_failure(dispatcher, SessionOperation::ReceiveControl, from_dispatch_error(frame.error())));
    }
    return std::move(frame).value();
}

}  // namespace

Session<Coordinator, Ready>::Session(std::unique_ptr<ControlDispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)) {}
// The special members are defaulted here because unique_ptr needs the complete ControlDispatcher
// to destroy it. A moved-from session holds a null dispatcher_, which the other methods
// dereference unchecked, so it may only be destroyed or assigned to.
Session<Coordinator, Ready>::Session(Session&&) noexcept = default;
Session<Coordinator, Ready>& Session<Coordinator, Ready>::operator=(Session&&) noexcept = default;
Session<Coordinator, Ready>::~Session() = default;

SessionFailure Session<Coordinator, Ready>::ready_failure(SessionOperation operation, SessionError reason,
                                                          std::optional<int32_t> code) const {
    return dispatcher_failure(*dispatcher_, operation, Failure{reason, code});
}

base::Result<void, SessionFailure> Session<Coordinator, Ready>::send_control(uint32_t kind,
                                                                             std::span<const uint8_t> payload,
                                                                             AbsoluteDeadline deadline) {
    return send_on(*dispatcher_, kind, payload, deadline);
}

base::Result<ControlFrame, SessionFailure> Session<Coordinator, Ready>::receive_control(AbsoluteDeadline deadline) {
    return receive_on(*dispatcher_, deadline);
}

// The batch is bounded by the limits fixed in negotiation. Failure yields a plain SessionError
// with no stage, since the dispatcher is only read here and its state does not change.
base::Result<regions::TransferBatch, SessionError> Session<Coordinator, Ready>::new_transfer_batch() const {
    const SessionLimits& limits = dispatcher_->parameters().facts.limits;
    auto batch =
        regions::TransferBatch::create(limits.max_batch_regions, limits.max_region_bytes, limits.max_batch_bytes);
    if (!batch) {
        SessionError error{EK::Batch};
        // Keeps the batch's own error beside the general EK::Batch, so the caller can tell which
        // bound was refused.
        error.batch = batch.error();
        return base::fail(error);
    }
    return std::move(batch).value();
}

// The batch is taken by value and moved on to the dispatcher, so a failure hands none of it back
// to the caller.
base::Result<regions::ActiveRegionSet, SessionFailure> Session<Coordinator, Ready>::transfer_batch(
    regions::TransferBatch batch, AbsoluteDeadline deadline) {
    auto set = dispatcher_->transfer_batch(std::move(batch), deadline);
    if (!set) {
        return base::fail(
            dispatcher_failure(*dispatcher_, SessionOperation::TransferBatch, from_dispatch_error(set.error())));
    }
    return std::move(set).value();
}

regions::ActiveLeaseFacts Session<Coordinator, Ready>::active_leases() const {
    return dispatcher_->resources().shared().facts();
}

pid_t Session<Coordinator, Ready>::helper_pid() const {
    return dispatcher_->channel().peer_pid();
}

// Checks run from cheapest to most final: an already poisoned session, then a closed transport,
// then the child process itself. Only a running child leaves the session usable.
base::Result<PeerStatus, SessionFailure> Session<Coordinator, Ready>::poll_peer() {
    ControlDispatcher& d = *dispatcher_;
    if (d.poisoned()) {
        return base::fail(ready_failure(SessionOperation::PollPeer, SessionError{EK::Poisoned}, std::nullopt));
    }
    if (d.transport_closed()) {
        // Poisoning comes before ready_failure so that the failure reports Stage::Poisoned. The
        // child is not polled on this path, so there is no native code to pass on.
        d.poison();
        return base::fail(ready_failure(SessionOperation::PollPeer, SessionError{EK::Native}, std::nullopt));
    }
    process::PollOutcome polled = d.lifecycle()->try_poll();
    if (polled.kind == process::PollOutcome::Kind::Running) {
        return PeerStatus::Connected;
    }
    // A reaped child and a failed poll both end the session. Disconnected is therefore returned
    // once as a status; the next call stops at the poisoned check above and fails with
    // EK::Poisoned.
    d.poison();
    if (polled.kind == process::PollOutcome::Kind::Reaped) {
        return PeerStatus::Disconnected;
    }
    return base::fail(ready_failure(SessionOperation::PollPeer, SessionError{EK::Native}, polled.error));
}

ChildCleanupFacts Session<Coordinator, Ready>::wait_for_exit(AbsoluteDeadline deadline) {
    ChildCleanupFacts facts = dispatcher_->lifecycle()->wait_and_reap_facts(deadline);
    // If the deadline passes with neither a reaped child nor a native error, the session stays as
    // it was and the wait can be repeated.
    if (facts.direct_child || facts.native_error) {
        dispatcher_->poison();
    }
    return facts;
}

// Takes the session by value and gives it back inside LeasesActive or CloseFailed, so the caller
// can release leases or try again. Only Closed lets it be destroyed.
CoordinatorCloseOutcome Session<Coordinator, Ready>::try_close(Session session, AbsoluteDeadline deadline) {
    ControlDispatcher& d = *session.dispatcher_;
    regions::ActiveLeaseFacts leases = session.active_leases();
    // Leases are checked before waiting, so a session still in use returns at once without
    // spending the deadline or reaping the child.
    if (leases.live_bytes != 0 || leases.live_count != 0) {
        return LeasesActive<Session>{std::move(session), leases};
    }
    ChildCleanupFacts facts = d.lifecycle()->wait_and_reap_facts(deadline);
    // The failure must be built before the session is moved out, because ready_failure reads
    // dispatcher_, which the move leaves null.
    auto close_failure = [&](SessionError reason, std::optional<int32_t> code) {
        SessionFailure f = session.ready_failure(SessionOperation::Close, reason, code);
        f.cleanup = facts;
        return CloseFailed<Session>{std::move(session), f};
    };
    if (facts.native_error) {
        d.poison();
        return close_failure(SessionError{EK::Native}, facts.native_error);
    }
    // The child is still unreaped at the deadline. The dispatcher is not poisoned here, so the
    // returned session can go on or be closed later.
    if (!facts.direct_child) {
        return close_failure(SessionError{EK::DeadlineExpired}, std::nullopt);
    }
    d.poison();
    // The facts are read again because the first reading predates the wait. The short-circuit
    // means close() is attempted only when both counts are zero.
    leases = session.active_leases();
    if (leases.live_bytes == 0 && leases.live_count == 0 && d.resources().shared().close()) {
        return Closed{facts};
    }
    // With live_count 2 the reason is ActiveLimit; with live_count 0, as when close() itself
    // refused, it is Poisoned.
    return close_failure(SessionError{leases.live_count != 0 ? EK::ActiveLimit : EK::Poisoned}, std::nullopt);
}

CoordinatorAbortOutcome Session<Coordinator, Ready>::abort(Session session, AbsoluteDeadline deadline) {
    ControlDispatcher& d = *session.dispatcher_;
    // Poisoned before the child is terminated, so the dispatcher is already marked unusable while
    // its peer goes away.
    d.poison();
    CoordinatorAbortOutcome outcome{d.lifecycle()->terminate_and_reap_facts(deadline), std::nullopt};
    // Only an unreaped child counts as failure, with a native error preferred over
    // DeadlineExpired. The session is destroyed on return either way, so an abort cannot be
    // retried through it.
    if (!outcome.cleanup.direct_child) {
        Failure f = outcome.cleanup.native_error ? failure(EK::Native, outcome.cleanup.native_error)
                                                 : failure(EK::DeadlineExpired);
        outcome.failure = make_failure(SessionOperation::Abort, Stage::Poisoned, f, true);
    }
    return outcome;
}

Session<Receiver, Ready>::Session(std::unique_ptr<ControlDispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}
Session<Receiver, Ready>::Session(Session&&) noexcept = default;
Session<Receiver, Ready>& Session<Receiver, Ready>::operator=(Session&&) noexcept = default;
Session<Receiver, Ready>::~Session() = default;

SessionFailure Session<Receiver, Ready>::ready_failure(SessionOperation operation, SessionError reason,
                                                       std::optional<int32_t> code) const {
    return dispatcher_failure(*dispatcher_, operation, Failure{reason, code});
}

base::Result<void, SessionFailure> Session<Receiver, Ready>::send_control(uint32_t kind,
                                                                          std::span<const uint8_t> payload,
                                                                          AbsoluteDeadline deadline) {
    return send_on(*dispatcher_, kind, payload, deadline);
}

base::Result<ControlFrame, SessionFailure> Session<Receiver, Ready>::receive_control(AbsoluteDeadline deadline) {
    return receive_on(*dispatcher_, deadline);
}

base::Result<regions::ActiveRegionSet, SessionFailure> Session<Receiver, Ready>::receive_batch(
    const regions::ExpectedBatch& expected, AbsoluteDeadline deadline) {
    auto set = dispatcher_->receive_batch(expected, deadline);
    if (!set) {
        return base::fail(
            dispatcher_failure(*dispatcher_, SessionOperation::ReceiveBatch, from_dispatch_error(set.error())));
    }
    return std::move(set).value();
}

regions::ActiveLeaseFacts Session<Receiver, Ready>::active_leases() const {
    return dispatcher_->resources().shared().facts();
}

// The receiver has no child to wait for, so closing needs no deadline and Closed carries empty
// cleanup facts.
ReceiverCloseOutcome Session<Receiver, Ready>::try_close(Session session) {
    regions::ActiveLeaseFacts leases = session.active_leases();
    if (leases.live_bytes != 0 || leases.live_count != 0) {
        return LeasesActive<Session>{std::move(session), leases};
    }
    if (session.dispatcher_->resources().shared().close()) {
        return Closed{};
    }
    // Read again after the refused close(), so that a lease which appeared since the first check
    // is reported as ActiveLimit instead of Poisoned.
    leases = session.active_leases();
    SessionFailure f = session.ready_failure(
        SessionOperation::Close, SessionError{leases.live_count != 0 ? EK::ActiveLimit : EK::Poisoned}, std::nullopt);
    return CloseFailed<Session>{std::move(session), f};
}

// Nothing is terminated or reported from this side: the dispatcher is poisoned, then released
// along with the session parameter.
void Session<Receiver, Ready>::abort(Session session) {
    session.dispatcher_->poison();
}

}  // namespace tunla::session
