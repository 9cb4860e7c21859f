/*
 * Turns the errors of the channel, the dispatcher, process start-up and image checks into one
 * `Failure`, a `SessionError` with an optional native code. `make_failure` then joins that to the
 * operation, the transaction state and the cleanup facts to form the public `SessionFailure`, and
 * the two `message` methods render it as text. The mappers switch over the source error's kind
 * without a default, so a compiler can warn about an unhandled enumerator, and a return after the
 * switch still gives a result for a value outside the enumeration. A dispatcher error that wraps a
 * transport error goes through the transport mapper, so both routes give the same reason.
 */
#include "tunla/session/failures.h"

#include <string>

namespace tunla::session {

namespace internal {

using process::BootstrapError;
using process::MessageError;

Failure failure(EK kind, std::optional<int32_t> code) {
    return Failure{SessionError{kind}, code};
}

// Keeps the precise negotiation error inside the reason. `SessionError::message` reads that field
// when the kind is `NativeNegotiation`, so the two must be set together.
Failure negotiation_failure(NegotiationError error) {
    Failure f = failure(EK::NativeNegotiation);
    f.reason.negotiation = error;
    return f;
}

// Keeps the native code for the three system-level kinds and drops it for the rest, whose reason
// alone tells the cause.
Failure from_bootstrap_error(const BootstrapError& e) {
    using B = BootstrapError::Kind;
    switch (e.kind) {
        case B::System:
        case B::Os:
        case B::TaskIdentity:
            return failure(EK::Native, e.code);
        case B::Malformed:
        case B::InvalidBootstrap:
            return failure(EK::MalformedPeer);
        case B::PidMismatch:
            return failure(EK::IdentityMismatch);
        // A missing bootstrap counts as bad input on this side, not as a peer that broke the
        // protocol.
        case B::MissingBootstrap:
            return failure(EK::InvalidInput);
        case B::DeadlineExpired:
            return failure(EK::DeadlineExpired);
        case B::Ambiguous:
            return failure(EK::Ambiguous);
    }
    return failure(EK::Native);
}

// `TransportClosed` and `System` both become `Native`, but the code is passed on for `System`
// alone. `PeerDisconnected` must keep its own kind, because `make_failure` derives the peer status
// from it.
Failure from_transport_error(const MessageError& e) {
    using M = MessageError::Kind;
    switch (e.kind) {
        case M::TransportClosed:
            return failure(EK::Native);
        case M::System:
            return failure(EK::Native, e.code);
        case M::DeadlineExpired:
            return failure(EK::DeadlineExpired);
        case M::PeerDisconnected:
            return failure(EK::PeerDisconnected);
        case M::Malformed:
        case M::TooLarge:
            return failure(EK::MalformedPeer);
        case M::SenderMismatch:
            return failure(EK::IdentityMismatch);
        case M::Ambiguous:
            return failure(EK::Ambiguous);
        case M::Poisoned:
            return failure(EK::Poisoned);
    }
    return failure(EK::Native);
}

// The kind decides which member of the error is read; the others may hold just their defaults. A
// default-constructed `DispatchError` has kind `Control` with `ControlError::Poisoned`, and so
// maps to `Poisoned`.
Failure from_dispatch_error(const DispatchError& e) {
    using D = DispatchError::Kind;
    using S = regions::SharedBatchError::Kind;
    switch (e.kind) {
        case D::Control: {
            // Lifted out of `Control` so that a poisoned session has the same kind whether the
            // control state or the transport reported it.
            if (e.control == ControlError::Poisoned) {
                return failure(EK::Poisoned);
            }
            Failure f = failure(EK::Control);
            f.reason.control = e.control;
            return f;
        }
        case D::Transport:
            return from_transport_error(e.transport);
        // Splits memory errors by cause: a batch the caller described wrongly is `InvalidInput`, a
        // wrong object is charged to the peer, and a failed guard or mapping is `Native` without a
        // code.
        case D::Memory:
            switch (e.memory.kind) {
                case S::InvalidBatch:
                case S::InvalidSize:
                case S::WrongProvenance:
                    return failure(EK::InvalidInput);
                case S::DeadlineExpired:
                    return failure(EK::DeadlineExpired);
                case S::WrongObject:
                    return failure(EK::MalformedPeer);
                case S::GuardUnavailable:
                case S::Memory:
                    return failure(EK::Native);
            }
            // Reached for a kind outside the enumerators. Without this return, control would fall
            // through into the `Batch` case.
            return failure(EK::Native);
        case D::Batch: {
            Failure f = failure(EK::Batch);
            f.reason.batch = e.batch;
            return f;
        }
        case D::ActiveLimit:
            return failure(EK::ActiveLimit);
        case D::PeerPreparationFailed:
            return failure(EK::PeerPreparationFailed);
        case D::ActivationFailed:
            return failure(EK::ActivationFailed);
    }
    return failure(EK::Native);
}

// Failures to open or read the image are `Native`, while an image of the wrong form is
// `InvalidInput`. The fallback here is `InvalidInput` too, unlike the `Native` of the other
// mappers.
Failure from_image_error(const process::ImageIdentityError& e) {
    using I = process::ImageIdentityError::Kind;
    switch (e.kind) {
        case I::Open:
        case I::Os:
            return failure(EK::Native, e.code);
        case I::Io:
            return failure(EK::Native);
        case I::RelativePath:
        case I::NotPlain:
        case I::NotExecutable:
        case I::MalformedImage:
            return failure(EK::InvalidInput);
    }
    return failure(EK::InvalidInput);
}

Failure from_running_image_error(const process::RunningImageError& e) {
    using R = process::RunningImageError::Kind;
    switch (e.kind) {
        case R::Ambiguous:
            return failure(EK::Ambiguous);
        case R::PeerDisconnected:
            return failure(EK::PeerDisconnected);
        case R::Native:
            return failure(EK::Native, e.code);
    }
    return failure(EK::Native);
}

// The transaction state and the poisoned flag are taken as the caller gives them and are not
// derived from the reason.
SessionFailure make_failure(SessionOperation operation, Stage state, const Failure& f, bool poisoned,
                            std::optional<ChildCleanupFacts> cleanup,
                            std::optional<ChildProcessLimitFacts> limit_facts) {
    SessionFailure out;
    out.operation = operation;
    out.transaction_state = state;
    out.reason = f.reason;
    out.native_code = f.code;
    out.poisoned = poisoned;
    // The peer status is changed for this one reason; otherwise it keeps the default of
    // `SessionFailure`.
    if (f.reason.kind == EK::PeerDisconnected) {
        out.peer = PeerStatus::Disconnected;
    }
    out.cleanup = cleanup;
    out.child_process_limit_facts = limit_facts;
    return out;
}

}  // namespace internal

using namespace internal;

std::string SessionError::message() const {
    switch (kind) {
        case EK::BackendUnavailable:
            return "Worker processes are not available on this platform.";
        case EK::InvalidInput:
            return "The worker process request is invalid.";
        case EK::UnsupportedChildProcessLimits:
            return "Limits on a worker process's memory, time, processes or files cannot be applied here.";
        case EK::DeadlineExpired:
            return "The deadline passed before the worker process answered.";
        case EK::PeerDisconnected:
            return "The worker process has gone away.";
        case EK::IdentityMismatch:
            return "A message did not come from the authenticated worker process.";
        case EK::MalformedPeer:
            return "The other process broke the session protocol.";
        case EK::Ambiguous:
            return "It cannot be known whether the other process received the last message.";
        case EK::NegotiationFailed:
            return "The two processes could not agree on a session.";
        case EK::NativeNegotiation:
            // The qualification is needed: inside this member, a plain `message` would find the
            // member itself and hide the namespace's functions.
            return session::message(negotiation);
        case EK::Control:
            return session::message(control);
        case EK::Batch:
            return batch.message();
        case EK::ActiveLimit:
            return "The session may not keep more shared regions mapped, or regions are still in use.";
        case EK::PeerPreparationFailed:
            return "The other process could not prepare its side of the transfer.";
        case EK::ActivationFailed:
            return "The transferred regions could not be activated.";
        case EK::Poisoned:
            return "The session is no longer usable after an earlier failure.";
        case EK::Native:
            return "A system call failed.";
    }
    return "The session failed.";
}

// Builds one line from up to three parts. A `Native` reason with code 13 gives the operation's
// name, then " failed: A system call failed. (error 13)", then the cleanup text after a space if
// there is any.
std::string SessionFailure::message() const {
    std::string text = to_string(operation) + " failed: " + reason.message();
    if (native_code) {
        text += " (error " + std::to_string(*native_code) + ")";
    }
    if (cleanup) {
        text += " " + cleanup->message();
    }
    return text;
}

}  // namespace tunla::session
