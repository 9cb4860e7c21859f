/*
 * Runs both ends of a session between a parent process and the helper it starts, from launch to
 * shutdown. The coordinator's spawn() and the receiver's from_bootstrap() check the options, set
 * up a channel and trade hello frames into a transcript. Then decide() and decide_with() trade
 * accept or reject frames and move the channel into a ControlDispatcher, on which the ready
 * sessions do their work. Errors of the lower layers are mapped to a Failure, which make_failure()
 * turns into the public SessionFailure. One absolute deadline covers launch and decision together,
 * while ready sessions take a deadline per call.
 */
#include "tunla/session/session.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tunla/process/channel.h"
#include "tunla/process/identity.h"
#include "tunla/process/lifecycle.h"
#include "tunla/process/spawn.h"
#include "tunla/regions/region.h"
#include "tunla/session/dispatcher.h"
#include "tunla/session/negotiation.h"

namespace tunla::session {

namespace {

using process::BootstrapError;
using process::Channel;
using process::ChildLifecycle;
using process::HeldExecutable;
using process::MessageError;
using process::RecordKind;
using EK = SessionError::Kind;
using Stage = SessionTransactionState;

// Set to "1" by spawn() in the helper's environment and consumed there by
// take_receiver_bootstrap().
constexpr const char* kPublicBootstrapVariable = "TUNLA_VNEXT_PUBLIC_BOOTSTRAP";
// Names a caller may not put in the helper's environment. The last one is added by spawn() itself,
// after the caller's entries have been checked against this list.
constexpr const char* kReservedNames[] = {"TUNLA_MACH_NONCE",         "TUNLA_PARENT_PID",
                                          "TUNLA_WINDOWS_PIPE",       "TUNLA_WINDOWS_NONCE",
                                          "TUNLA_VNEXT_BOOTSTRAP_FD", "TUNLA_VNEXT_PUBLIC_BOOTSTRAP"};
// Upper bound, 64 KiB, that receive_frame() puts on one incoming negotiation message.
constexpr size_t kLargestNegotiationMessage = 65'536;

/// A backend failure before it becomes a `SessionFailure`: the reason and its native code.
struct Failure {
    SessionError reason;
    // Filled only where the failing layer supplied a code. When empty, SessionFailure::message()
    // leaves out its "(error N)" part.
    std::optional<int32_t> code;
};

Failure failure(EK kind, std::optional<int32_t> code = std::nullopt) {
    return Failure{SessionError{kind}, code};
}

// Keeps the detailed error beside the kind, because SessionError::message() prints that detail for
// NativeNegotiation.
Failure negotiation_failure(NegotiationError error) {
    Failure f = failure(EK::NativeNegotiation);
    f.reason.negotiation = error;
    return f;
}

// Only the first three kinds carry a native code onward. MissingBootstrap becomes InvalidInput,
// which the receiver's from_bootstrap() reports as never established rather than as a poisoned
// session. The switch has no default, so compilers can warn about a new kind; the return after it
// catches values outside the enumeration.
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
        case B::MissingBootstrap:
            return failure(EK::InvalidInput);
        case B::DeadlineExpired:
            return failure(EK::DeadlineExpired);
        case B::Ambiguous:
            return failure(EK::Ambiguous);
    }
    return failure(EK::Native);
}

// A transport closed on this side is Native without a code, and is kept apart from
// PeerDisconnected, which make_failure() also records as the peer's status.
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

Failure from_dispatch_error(const DispatchError& e) {
    using D = DispatchError::Kind;
    using S = regions::SharedBatchError::Kind;
    switch (e.kind) {
        case D::Control: {
            // A poisoned control layer is raised to the general Poisoned kind, so callers have one
            // kind to test. Other control errors keep their detail in reason.control.
            if (e.control == ControlError::Poisoned) {
                return failure(EK::Poisoned);
            }
            Failure f = failure(EK::Control);
            f.reason.control = e.control;
            return f;
        }
        case D::Transport:
            return from_transport_error(e.transport);
        case D::Memory:
            // Problems with the batch, its size or its provenance count as the caller's input,
            // while a wrong object is put down to the peer.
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

// Unlike the other mappers, this one falls back to InvalidInput for a value outside the
// enumeration. Io is Native as well, but passes on no code.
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

// For comparisons that could not be completed. A comparison that completes and says no carries no
// error, and the callers report it as IdentityMismatch instead.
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

// State and poisoned are independent arguments: nothing here derives one from the other, so each
// caller must pass a pair that agrees.
SessionFailure make_failure(SessionOperation operation, Stage state, const Failure& f, bool poisoned,
                            std::optional<ChildCleanupFacts> cleanup = std::nullopt,
                            std::optional<ChildProcessLimitFacts> limit_facts = std::nullopt) {
    SessionFailure out;
    out.operation = operation;
    out.transaction_state = state;
    out.reason = f.reason;
    out.native_code = f.code;
    out.poisoned = poisoned;
    // Sets the peer status alongside the reason, so a caller can see that the peer has gone
    // without inspecting the kind.
    if (f.reason.kind == EK::PeerDisconnected) {
        out.peer = PeerStatus::Disconnected;
    }
    out.cleanup = std::move(cleanup);
    out.child_process_limit_facts = limit_facts;
    return out;
}

/// The option checks both roles share.
std::optional<Failure> validate_options(const SessionOptions& options) {
    // Tested first, so an expired deadline is reported ahead of any mistake in the other options.
    if (options.deadline.is_expired()) {
        return failure(EK::DeadlineExpired);
    }
    if (options.application_payload.size() > options.limits.max_application_payload_bytes) {
        // The deadline may have passed since the test above. It is read again so that lateness
        // still takes precedence over the size error.
        return failure(options.deadline.is_expired() ? EK::DeadlineExpired : EK::InvalidInput);
    }
    // An unset limit is skipped, but one set to zero is an error: open_descriptors holding 0 fails
    // here, while an empty one passes.
    if ((options.memory_bytes && *options.memory_bytes == 0) ||
        (options.user_cpu_time && options.user_cpu_time->count() == 0) ||
        (options.active_processes && *options.active_processes == 0) ||
        (options.open_descriptors && *options.open_descriptors == 0)) {
        return failure(EK::InvalidInput);
    }
    if (auto valid = options.limits.validate(); !valid) {
        return negotiation_failure(valid.error());
    }
    return std::nullopt;
}

/// The limits offered over the channel: small enough that a HELLO and a control frame each fit one message.
base::Result<SessionLimits, Failure> offered_limits(const SessionOptions& options) {
    // Checked before the limits are lowered, because the payload is sent whole or not at all; it
    // is never cut to fit.
    if (options.application_payload.size() > kLargestHelloPayload) {
        return base::fail(failure(EK::InvalidInput));
    }
    SessionLimits limits = options.limits;
    // Lowers the offer to what one message can carry. A caller's limit of twice
    // kLargestHelloPayload is offered as kLargestHelloPayload, and a smaller limit is offered
    // unchanged.
    limits.max_application_payload_bytes = std::min(limits.max_application_payload_bytes, kLargestHelloPayload);
    limits.max_control_payload_bytes = std::min(limits.max_control_payload_bytes, kLargestControlPayload);
    // The caller's limits were validated before two of them were lowered, so the changed set has
    // to pass again as a whole.
    if (auto valid = limits.validate(); !valid) {
        return base::fail(negotiation_failure(valid.error()));
    }
    // Cannot fail when validate_options() has already passed, since the payload is then within
    // both values that min() chose from. It keeps the rule for a caller that skips that step.
    if (options.application_payload.size() > limits.max_application_payload_bytes) {
        return base::fail(failure(EK::InvalidInput));
    }
    return limits;
}

// A power of two has a single set bit, which subtracting one clears: 4096 & 4095 is 0, but 96 & 95
// is 64. The test for a positive value rejects 0 and the -1 that sysconf() returns on failure.
bool power_of_two(long value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// Finds the page and cache line sizes that go into this end's atomic offer and into the
// transcript. If either is unavailable it fails; no default is assumed.
base::Result<LocalAtomicCapabilities, Failure> discover_atomic_capabilities() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (!power_of_two(page)) {
        return base::fail(failure(EK::Native));
    }
    // Cleared so that the code reported below cannot be left over from an earlier call. sysconf()
    // may return 0 without touching errno.
    errno = 0;
    long line = ::sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    if (line <= 0) {
        // Some machines leave the cache geometry to the kernel's description of the first CPU.
        std::ifstream described("/sys/devices/system/cpu/cpu0/cache/index0/coherency_line_size");
        // Extraction also fails when the file could not be opened, so this one test covers a
        // missing file and unreadable content. ENOENT stands in when errno was left at 0.
        if (!(described >> line)) {
            return base::fail(failure(EK::Native, errno != 0 ? errno : ENOENT));
        }
    }
    // Applies to the line size from either source, since the number read from the file has not
    // been checked yet.
    if (!power_of_two(line)) {
        return base::fail(failure(EK::Native));
    }
    // After the power-of-two tests this stops only 1, 2 and 4. They are genuine sizes rather than
    // failed system calls, hence a negotiation error instead of Native.
    if (page < 8 || line < 8) {
        return base::fail(negotiation_failure(NegotiationError::AtomicUnsupported));
    }
    LocalAtomicCapabilities local;
    local.page_size = static_cast<uint64_t>(page);
    local.cache_line_size = static_cast<uint64_t>(line);
    return local;
}

// The match is exact and case-sensitive, so "tunla_parent_pid" is not reserved.
bool reserved_name(const std::string& name) {
    return std::any_of(std::begin(kReservedNames), std::end(kReservedNames),
                       [&](const char* reserved) { return name == reserved; });
}

// One bad entry fails the whole list. An '=' in a name would move the split: "A=B" with value "C"
// would be read back as A holding "B=C". A NUL would cut the entry short, because the environment
// consists of C strings. Values may contain '=' or be empty, and duplicate names are kept in
// order.
base::Result<std::vector<std::string>, Failure> encode_environment(
    const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> encoded;
    for (const auto& [name, value] : entries) {
        if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
            value.find('\0') != std::string::npos || reserved_name(name)) {
            return base::fail(failure(EK::InvalidInput));
        }
        encoded.push_back(name + "=" + value);
    }
    return encoded;
}

// Turns a frame into bytes of exactly encoded_length(). An oversized hello is refused before the
// buffer is allocated, and is reported as the caller's InvalidInput rather than as a failed
// negotiation.
base::Result<std::vector<uint8_t>, Failure> encode_frame(const NegotiationFrame& frame) {
    if (const auto* hello = std::get_if<HelloFrame>(&frame);
        hello != nullptr && hello->application_payload.size() > kLargestHelloPayload) {
        return base::fail(failure(EK::InvalidInput));
    }
    std::vector<uint8_t> bytes(encoded_length(frame), 0);
    if (!encode_into(frame, bytes)) {
        return base::fail(failure(EK::NegotiationFailed));
    }
    return bytes;
}

// Builds the hello for either role. Callers pass the lowered limits from offered_limits(), not
// options.limits, and use the channel's token as the nonce.
HelloFrame hello_of(const SessionOptions& options, const SessionLimits& limits, const AtomicOffer& offer,
                    const SessionNonce& nonce, Endpoint endpoint) {
    HelloFrame hello;
    hello.application_payload = options.application_payload;
    hello.atomics = offer;
    hello.session_nonce = nonce;
    hello.supported_features = {3, 0};
    // Bit 0 stands for feature 0 and bit 1 for feature 1. Requiring only feature 1 gives 2 and
    // requiring both gives 3, so the required bits stay within the supported set of 3 above.
    hello.required_features = {(options.require_feature_0 ? 1u : 0u) | (options.require_feature_1 ? 2u : 0u), 0};
    hello.limits = limits;
    hello.target = TargetDescriptor::local();
    hello.endpoint = endpoint;
    return hello;
}

// The frame is encoded before the channel is touched, so a frame that cannot be encoded fails
// without anything being sent.
base::Result<void, Failure> send_frame(const Channel& channel, const NegotiationFrame& frame,
                                       AbsoluteDeadline deadline) {
    std::vector<uint8_t> bytes = TRY(encode_frame(frame));
    if (auto sent = channel.send(RecordKind::ZeroRights, bytes, {}, deadline); !sent) {
        return base::fail(from_transport_error(sent.error()));
    }
    return {};
}

// Decodes against the expected sender, the channel's token and the payload bound. Bytes that do
// not decode give NegotiationFailed; whether a well-formed frame has the right type for this
// moment is left to the caller.
base::Result<NegotiationFrame, Failure> receive_frame(const Channel& channel, Endpoint from,
                                                      AbsoluteDeadline deadline) {
    auto bytes = channel.receive_zero_rights(kLargestNegotiationMessage, deadline);
    if (!bytes) {
        return base::fail(from_transport_error(bytes.error()));
    }
    auto frame = decode_frame(*bytes, from, channel.token(), kLargestHelloPayload);
    if (!frame) {
        return base::fail(failure(EK::NegotiationFailed));
    }
    return std::move(frame).value();
}

/// The public rule for rejections: library reasons 1 to 3, or application reasons with bit 31 set.
bool acceptable_rejection_reason(uint32_t reason) {
    // Zero passes as well. Reasons 4 to 0x7FFFFFFF are refused, and everything from 0x80000000 up
    // is accepted.
    return reason <= 3 || (reason & kRejectionReasonBase) != 0;
}

// Draws 32 bytes and keeps as many from the front as the id holds, so the id may not be longer
// than 32 bytes. On failure it returns false with refused set, which decide() dereferences without
// a check.
bool random_decision(DecisionId& decision, std::optional<Failure>& refused) {
    std::array<uint8_t, 32> drawn{};
    auto zero = [](const auto& bytes) { return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return !b; }); };
    if (!regions::fill_random(drawn) || zero(drawn)) {
        refused = failure(EK::MalformedPeer);
        return false;
    }
    std::copy_n(drawn.begin(), decision.size(), decision.begin());
    // Needed besides the test on the whole draw: when the id is shorter than 32 bytes, the nonzero
    // bytes may all lie in the part that was not copied.
    if (zero(decision)) {
        refused = failure(EK::NegotiationFailed);
        return false;
    }
    return true;
}

}  // namespace

// Kinds that carry a detailed error return that error's own text, so the matching field must have
// been filled in when the SessionError was built.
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
            // The qualifier is required: inside this member function a plain message would find
            // the member itself and hide the free functions.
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

// Joins the operation, the reason, the code and the cleanup in that order. A Native failure with
// code 2 reads, after the operation's name, "failed: A system call failed. (error 2)".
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

// ---------------------------------------------------------------------------------------------------------------
// Coordinator, Negotiating

struct Session<Coordinator, Negotiating>::State {
    Channel channel;
    // Optional because decide() takes it out, either to end the helper after a rejection or to
    // hand it to the dispatcher.
    std::optional<ChildLifecycle> lifecycle;
    // The executable opened before launch, kept so that decide() can compare the running helper
    // with it once more.
    HeldExecutable held;
    NegotiatedTranscript transcript;
    // Copied from the options in spawn(). Time spent launching and exchanging hellos is therefore
    // no longer available to decide().
    AbsoluteDeadline deadline;
};

Session<Coordinator, Negotiating>::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
Session<Coordinator, Negotiating>::Session(Session&&) noexcept = default;
Session<Coordinator, Negotiating>& Session<Coordinator, Negotiating>::operator=(Session&&) noexcept = default;
// Destroying the unique_ptr needs the complete State, which is why these members are defined below
// the struct.
Session<Coordinator, Negotiating>::~Session() = default;

// The reference points into the state and lasts only as long as the session does. Like
// helper_pid(), this must not be called on a moved-from session, whose state_ is null.
const std::vector<uint8_t>& Session<Coordinator, Negotiating>::peer_payload() const {
    return state_->transcript.peer_payload();
}
pid_t Session<Coordinator, Negotiating>::helper_pid() const {
    return state_->channel.peer_pid();
}

namespace {

// Sends our hello and then waits for the helper's, the reverse of the receiver's order. It does
// not touch the child process on failure; spawn() holds the lifecycle and does the cleanup.
base::Result<NegotiatedTranscript, Failure> coordinator_hello_exchange(const Channel& channel,
                                                                       const SessionOptions& options,
                                                                       const SessionLimits& limits,
                                                                       const LocalAtomicCapabilities& local,
                                                                       AbsoluteDeadline deadline) {
    auto offer = AtomicOffer::from_local(local);
    if (!offer) {
        return base::fail(failure(EK::NegotiationFailed));
    }
    HelloFrame own = hello_of(options, limits, *offer, channel.token(), Endpoint::Coordinator);
    TRY(send_frame(channel, own, deadline));
    NegotiationFrame answer = TRY(receive_frame(channel, Endpoint::Receiver, deadline));
    auto* theirs = std::get_if<HelloFrame>(&answer);
    if (theirs == nullptr) {
        return base::fail(failure(EK::MalformedPeer));
    }
    // Our own hello goes first because the pair is ordered by role, coordinator before receiver,
    // and not by who is calling.
    auto transcript = NegotiatedTranscript::from_hellos_with_peer_payload(HelloPair{std::move(own), std::move(*theirs)},
                                                                          local, Endpoint::Receiver);
    if (!transcript) {
        return base::fail(failure(EK::NegotiationFailed));
    }
    return std::move(transcript).value();
}

}  // namespace

// Does the work in order of cost: option checks, then local lookups and opening the executable,
// then the process itself. Both arguments are taken by value. On success the helper is running and
// authenticated and has answered the hello, but neither side has accepted yet.
base::Result<Session<Coordinator, Negotiating>, SessionFailure> Session<Coordinator, Negotiating>::spawn(
    SessionCommand command, SessionOptions options) {
    const ChildProcessLimitFacts requested = ChildProcessLimitFacts::requested_by(options);
    // The defaults describe a failure before any process exists. Later callers must pass the
    // stage, the poisoned flag and the cleanup facts themselves.
    auto refuse = [&](const Failure& f, Stage state = Stage::NotEstablished, bool poisoned = false,
                      std::optional<ChildCleanupFacts> cleanup = std::nullopt,
                      const ChildProcessLimitFacts& facts = ChildProcessLimitFacts{}) {
        return base::fail(make_failure(SessionOperation::Spawn, state, f, poisoned, std::move(cleanup), facts));
    };
    if (auto invalid = validate_options(options)) {
        return refuse(*invalid);
    }
    if (requested.requested_mask != 0) {
        return refuse(failure(EK::UnsupportedChildProcessLimits), Stage::NotEstablished, false, std::nullopt,
                      requested);
    }
    for (const auto& [name, value] : command.environment()) {
        if (reserved_name(name)) {
            return refuse(failure(EK::InvalidInput));
        }
    }

    // Everything that can be checked before a process exists.
    const AbsoluteDeadline deadline = options.deadline;
    // Nothing is added to the arguments before launch, so an empty list is refused rather than
    // filled in.
    if (command.arguments().empty()) {
        return refuse(failure(EK::InvalidInput));
    }
    auto limits = offered_limits(options);
    if (!limits) {
        return refuse(limits.error());
    }
    auto local = discover_atomic_capabilities();
    if (!local) {
        return refuse(local.error());
    }
    // Opened once by path and used through its descriptor from here on. Replacing the file at that
    // path later changes neither what is started nor what the running image is compared with.
    auto held = HeldExecutable::open(command.program());
    if (!held) {
        return refuse(from_image_error(held.error()));
    }
    auto environment = encode_environment(command.environment());
    // Arguments reach the helper as C strings, so one with an embedded NUL would arrive cut short.
    bool interior_nul = std::any_of(command.arguments().begin(), command.arguments().end(),
                                    [](const std::string& a) { return a.find('\0') != std::string::npos; });
    if (!environment || interior_nul) {
        return refuse(failure(EK::InvalidInput));
    }
    // Appended after encoding, because encode_environment() would refuse this reserved name.
    environment->push_back(std::string(kPublicBootstrapVariable) + "=1");

    // Start the helper; from here on every failure kills and reaps it.
    auto spawned = process::SpawnedHelper::spawn_explicit(held->fd(), command.arguments(), *environment, deadline);
    if (!spawned) {
        // The one spawn error reported at stage Spawned, poisoned and with cleanup facts. The
        // other kinds keep the defaults for a process that never existed.
        if (spawned.error().kind == BootstrapError::Kind::TaskIdentity) {
            ChildCleanupFacts facts;
            facts.native_error = spawned.error().code;
            return refuse(from_bootstrap_error(spawned.error()), Stage::Spawned, true, facts);
        }
        return refuse(from_bootstrap_error(spawned.error()));
    }
    process::SpawnedHelper helper = std::move(spawned).value();
    // Read now because authenticate_until() consumes the helper, and the second comparison still
    // needs the pid.
    const pid_t pid = helper.pid();
    {
        // First of three comparisons with the held executable; the others follow authentication
        // and, in decide(), the helper's accept. The inner scope closes the descriptor as soon as
        // the comparison is over.
        base::UniqueFd suspended = helper.suspended_process_descriptor();
        auto matches = held->matches_running_image(pid, suspended.get());
        if (!matches || !*matches) {
            ChildCleanupFacts facts = std::move(helper).cleanup_until(deadline);
            return refuse(matches ? failure(EK::IdentityMismatch) : from_running_image_error(matches.error()),
                          Stage::Spawned, true, facts);
        }
    }
    // On failure the error already carries cleanup facts, so no separate termination is made here.
    auto authenticated = std::move(helper).authenticate_until(deadline);
    if (!authenticated) {
        return refuse(from_bootstrap_error(authenticated.error().first), Stage::Spawned, true,
                      authenticated.error().second);
    }
    auto& [channel, lifecycle] = *authenticated;
    {
        base::UniqueFd pinned = lifecycle.duplicate_process_descriptor();
        // A running process can replace its image with exec, so the earlier match says nothing
        // about this moment.
        auto matches = held->matches_running_image(pid, pinned.get());
        if (!matches || !*matches) {
            ChildCleanupFacts facts = lifecycle.terminate_and_reap_facts(deadline);
            return refuse(matches ? failure(EK::IdentityMismatch) : from_running_image_error(matches.error()),
                          Stage::Spawned, true, facts);
        }
    }
    // A second handle on the same child, used for cleanup if the exchange fails. The original
    // stays whole until it moves into the state.
    ChildLifecycle exchange_owner = lifecycle.clone();
    auto transcript = coordinator_hello_exchange(channel, options, *limits, *local, deadline);
    if (!transcript) {
        ChildCleanupFacts facts = exchange_owner.terminate_and_reap_facts(deadline);
        return refuse(transcript.error(), Stage::Negotiating, true, facts);
    }
    auto state = std::make_unique<State>(State{std::move(channel), std::move(lifecycle), std::move(held).value(),
                                               std::move(transcript).value(), deadline});
    return Session(std::move(state));
}

// Zero accepts; any other value rejects and is sent to the helper as the reason. The session is
// consumed either way, and every outcome except a ready session ends with an attempt to terminate
// and reap the helper.
CoordinatorNegotiation Session<Coordinator, Negotiating>::decide(Session session, uint32_t decision) {
    State& s = *session.state_;
    const AbsoluteDeadline deadline = s.deadline;
    const ChildProcessLimitFacts no_limits{};
    // A clone that stays here after s.lifecycle has been moved away, so fail_with can still end
    // the helper when creating the dispatcher fails.
    std::optional<ChildLifecycle> owner;
    if (s.lifecycle) {
        owner.emplace(s.lifecycle->clone());
    }
    auto fail_with = [&](const Failure& f) -> CoordinatorNegotiation {
        ChildCleanupFacts facts = owner ? owner->terminate_and_reap_facts(deadline) : ChildCleanupFacts{};
        return make_failure(SessionOperation::Negotiate, Stage::Negotiating, f, true, facts, no_limits);
    };
    // The public reading of a rejection: an unknown library reason is the peer breaking the protocol.
    auto rejected = [&](Rejection rejection) -> CoordinatorNegotiation {
        // Does not go through fail_with: the helper was already terminated while the rejection was
        // being built, and its cleanup facts are passed on instead of being gathered a second
        // time.
        if (!acceptable_rejection_reason(rejection.reason)) {
            return make_failure(SessionOperation::Negotiate, Stage::Negotiating, failure(EK::MalformedPeer), true,
                                rejection.cleanup, no_limits);
        }
        return rejection;
    };
    auto terminate_after_rejection = [&]() -> ChildCleanupFacts {
        std::optional<ChildLifecycle> taken = std::move(s.lifecycle);
        // Moving from an optional leaves it engaged with a moved-from value. Without the reset,
        // later tests of s.lifecycle would still find it present.
        s.lifecycle.reset();
        return taken ? taken->terminate_and_reap_facts(deadline) : ChildCleanupFacts{};
    };

    DecisionId decision_id{};
    std::optional<Failure> draw_failure;
    // Drawn before looking at the decision, because a reject frame carries the id just as an
    // accept frame does.
    if (!random_decision(decision_id, draw_failure)) {
        return fail_with(*draw_failure);
    }
    if (s.transcript.acceptance() != NegotiatedTranscript::kNothingAccepted) {
        return fail_with(failure(EK::NegotiationFailed));
    }

    if (decision != 0) {
        RejectFrame reject{decision, s.transcript.session_nonce(), decision_id, Endpoint::Coordinator};
        // The transcript is closed before the frame goes out, so it stays closed even if sending
        // fails.
        s.transcript.spend();
        if (auto sent = send_frame(s.channel, reject, deadline); !sent) {
            return fail_with(sent.error());
        }
        // The frame is sent before the helper is terminated, so the reason is on its way first.
        // The braces finish the termination before rejected() judges the reason, so either result
        // has the cleanup facts.
        return rejected(Rejection{decision, SessionEndpoint::Coordinator, terminate_after_rejection()});
    }

    AcceptFrame accept = s.transcript.accept_frame(decision_id, Endpoint::Coordinator);
    // Our own accept goes through the same validation as the peer's and is recorded first. The
    // order is coordinator, then receiver, as on the other end.
    if (!s.transcript.validate_accept(accept, Endpoint::Coordinator)) {
        return fail_with(failure(EK::NegotiationFailed));
    }
    if (auto sent = send_frame(s.channel, accept, deadline); !sent) {
        return fail_with(sent.error());
    }
    auto answer = receive_frame(s.channel, Endpoint::Receiver, deadline);
    if (!answer) {
        return fail_with(answer.error());
    }
    if (std::holds_alternative<HelloFrame>(*answer)) {
        return fail_with(failure(EK::MalformedPeer));
    }
    // Once we have accepted, the helper may still refuse. validate_reject() must confirm the frame
    // before its reason is used; otherwise the outcome is a failure and not a rejection.
    if (auto* reject = std::get_if<RejectFrame>(&*answer)) {
        auto reason = s.transcript.validate_reject(*reject);
        if (!reason) {
            return fail_with(failure(EK::NegotiationFailed));
        }
        return rejected(Rejection{*reason, SessionEndpoint::Receiver, terminate_after_rejection()});
    }
    if (!s.transcript.validate_accept(std::get<AcceptFrame>(*answer), Endpoint::Receiver)) {
        return fail_with(failure(EK::NegotiationFailed));
    }
    if (!s.lifecycle) {
        return fail_with(failure(EK::PeerDisconnected));
    }

    // The helper must still run the held executable; one that has already exited is reported by the first poll.
    const pid_t helper = s.channel.peer_pid();
    {
        base::UniqueFd pinned = s.lifecycle->duplicate_process_descriptor();
        auto matches = s.held.matches_running_image(helper, pinned.get());
        // The helper has already gone, so its exit status is collected here. Only an error in
        // collecting it stops the negotiation.
        if (!matches && matches.error().kind == process::RunningImageError::Kind::PeerDisconnected) {
            auto waited = s.lifecycle->wait_for_status(deadline, false);
            if (waited.kind == process::WaitOutcome::Kind::ReaperError) {
                return fail_with(failure(EK::Native, waited.error));
            }
        } else if (!matches || !*matches) {
            // The comparison failed or did not match, which also happens when the helper exits
            // meanwhile. Polling separates the cases: a helper still running is a failure, one
            // that has exited passes through.
            process::PollOutcome polled = s.lifecycle->try_poll();
            if (polled.kind == process::PollOutcome::Kind::ReaperError) {
                return fail_with(failure(EK::Native, polled.error));
            }
            if (polled.kind == process::PollOutcome::Kind::Running) {
                return fail_with(matches ? failure(EK::IdentityMismatch) : from_running_image_error(matches.error()));
            }
        }
    }

    // Taken only after both accepts have been validated; an empty result ends the negotiation.
    auto facts = s.transcript.take_accepted_facts();
    if (!facts) {
        return fail_with(failure(EK::NegotiationFailed));
    }
    const pid_t own = ::getpid();
    const auto zero = std::all_of(s.channel.token().begin(), s.channel.token().end(), [](uint8_t b) { return !b; });
    if (own == helper || own == 0 || helper == 0 || zero || facts->session_nonce != s.channel.token()) {
        return fail_with(failure(EK::IdentityMismatch));
    }
    // Supervision and channel must refer to the same process, otherwise the ready session would
    // poll or kill one process while talking to another.
    if (!s.lifecycle || s.lifecycle->pid() != helper) {
        return fail_with(failure(EK::PeerDisconnected));
    }
    // The coordinator's pid comes first, so this end passes itself and then the helper. The
    // receiver fills in the same order with its parent and itself.
    AcceptedSessionParameters parameters{*facts, static_cast<uint32_t>(own), static_cast<uint32_t>(helper),
                                         regions::kMemoryFileAuthority};
    // Supervision passes to the dispatcher, and from there on poll_peer(), try_close() and abort()
    // reach the child through it.
    std::optional<ChildLifecycle> supervision = std::move(s.lifecycle);
    s.lifecycle.reset();
    auto dispatcher = ControlDispatcher::create(std::move(s.channel), std::move(supervision), parameters,
                                                SessionEndpoint::Coordinator);
    if (!dispatcher) {
        return fail_with(failure(EK::InvalidInput));
    }
    return Session<Coordinator, Ready>(std::make_unique<ControlDispatcher>(std::move(*dispatcher)));
}

// ---------------------------------------------------------------------------------------------------------------
// Receiver, Negotiating

struct Session<Receiver, Negotiating>::State {
    Channel channel;
    NegotiatedTranscript transcript;
    // The same deadline from_bootstrap() worked under, so a slow hello leaves less time for the
    // decision.
    AbsoluteDeadline deadline;
};

Session<Receiver, Negotiating>::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
Session<Receiver, Negotiating>::Session(Session&&) noexcept = default;
Session<Receiver, Negotiating>& Session<Receiver, Negotiating>::operator=(Session&&) noexcept = default;
Session<Receiver, Negotiating>::~Session() = default;

// Guards the one-time claim on the bootstrap. The atomic exchange lets only one of several
// concurrent callers through, and later calls fail even if the variable has been set again.
base::Result<void, SessionFailure> take_receiver_bootstrap() {
    static std::atomic<bool> taken{false};
    const char* value = ::getenv(kPublicBootstrapVariable);
    if (value == nullptr || std::strcmp(value, "1") != 0 || taken.exchange(true)) {
        return base::fail(
            make_failure(SessionOperation::Bootstrap, Stage::NotEstablished, failure(EK::InvalidInput), false));
    }
    ::unsetenv(kPublicBootstrapVariable);
    return {};
}

base::Result<Session<Receiver, Negotiating>, SessionFailure> Session<Receiver, Negotiating>::from_bootstrap(
    SessionOptions options) {
    // Sorts failures by kind: InvalidInput means no session was begun, while the rest are reported
    // as a poisoned negotiation. There is no child to clean up on this side, so the cleanup facts
    // stay empty.
    auto refuse = [&](const Failure& f, std::optional<ChildProcessLimitFacts> facts = std::nullopt) {
        const bool input = f.reason.kind == EK::InvalidInput;
        return base::fail(make_failure(SessionOperation::Bootstrap, input ? Stage::NotEstablished : Stage::Negotiating,
                                       f, !input, std::nullopt, facts));
    };
    if (auto invalid = validate_options(options)) {
        return base::fail(make_failure(SessionOperation::Bootstrap, Stage::NotEstablished, *invalid, false));
    }
    const ChildProcessLimitFacts requested = ChildProcessLimitFacts::requested_by(options);
    // Requested process limits are refused before connecting, and the failure carries the facts of
    // what was requested.
    if (requested.requested_mask != 0) {
        return base::fail(make_failure(SessionOperation::Bootstrap, Stage::NotEstablished,
                                       failure(EK::UnsupportedChildProcessLimits), false, std::nullopt, requested));
    }
    const AbsoluteDeadline deadline = options.deadline;
    // Limits and capabilities are settled before connecting, so a local problem is found without
    // reading anything from the channel.
    auto limits = offered_limits(options);
    if (!limits) {
        return refuse(limits.error());
    }
    auto local = discover_atomic_capabilities();
    if (!local) {
        return refuse(local.error());
    }
    auto channel = process::connect_from_environment_until(deadline);
    if (!channel) {
        return refuse(from_bootstrap_error(channel.error()));
    }
    auto received = receive_frame(*channel, Endpoint::Coordinator, deadline);
    if (!received) {
        return refuse(received.error());
    }
    auto* theirs = std::get_if<HelloFrame>(&*received);
    // A reject or accept frame at this point is well formed but out of turn, hence MalformedPeer.
    if (theirs == nullptr) {
        return refuse(failure(EK::MalformedPeer));
    }
    auto offer = AtomicOffer::from_local(*local);
    if (!offer) {
        return refuse(failure(EK::NegotiationFailed));
    }
    // The nonce is the channel's token, which the coordinator uses for its own hello too.
    HelloFrame own = hello_of(options, *limits, *offer, channel->token(), Endpoint::Receiver);
    if (auto sent = send_frame(*channel, own, deadline); !sent) {
        return refuse(sent.error());
    }
    // Our hello is moved only now, after it has been sent, because the transcript takes over both
    // frames.
    auto transcript = NegotiatedTranscript::from_hellos_with_peer_payload(HelloPair{std::move(*theirs), std::move(own)},
                                                                          *local, Endpoint::Coordinator);
    if (!transcript) {
        return refuse(failure(EK::NegotiationFailed));
    }
    return Session(std::make_unique<State>(State{std::move(channel).value(), std::move(transcript).value(), deadline}));
}

// Waits for the coordinator's verdict first and asks the callback only if that was an accept. The
// callback therefore never runs when the coordinator rejects or the frame is invalid.
std::variant<Session<Receiver, Ready>, Rejection, SessionFailure> Session<Receiver, Negotiating>::decide_with(
    Session session, const Decision& decide) {
    State& s = *session.state_;
    const AbsoluteDeadline deadline = s.deadline;
    using Outcome = std::variant<Session<Receiver, Ready>, Rejection, SessionFailure>;
    auto fail_with = [&](const Failure& f) -> Outcome {
        return make_failure(SessionOperation::Negotiate, Stage::Negotiating, f, true);
    };
    auto rejected = [&](Rejection rejection) -> Outcome {
        // Reason 4 coming from the coordinator turns into a MalformedPeer failure, while 2 or a
        // reason with bit 31 set is returned as a rejection.
        if (!acceptable_rejection_reason(rejection.reason)) {
            return fail_with(failure(EK::MalformedPeer));
        }
        return rejection;
    };

    auto received = receive_frame(s.channel, Endpoint::Coordinator, deadline);
    if (!received) {
        return fail_with(received.error());
    }
    if (std::holds_alternative<HelloFrame>(*received)) {
        return fail_with(failure(EK::MalformedPeer));
    }
    if (auto* reject = std::get_if<RejectFrame>(&*received)) {
        // All three conditions are needed: a reject that arrives after an acceptance, names
        // another session or claims the wrong endpoint is a failed negotiation and not a
        // rejection.
        const bool matches = s.transcript.acceptance() == NegotiatedTranscript::kNothingAccepted &&
                             reject->session_nonce == s.transcript.session_nonce() &&
                             reject->endpoint == Endpoint::Coordinator;
        s.transcript.spend();
        if (!matches) {
            return fail_with(failure(EK::NegotiationFailed));
        }
        return rejected(Rejection{reject->reason, SessionEndpoint::Coordinator, std::nullopt});
    }
    if (!s.transcript.validate_accept(std::get<AcceptFrame>(*received), Endpoint::Coordinator)) {
        return fail_with(failure(EK::NegotiationFailed));
    }

    std::optional<uint32_t> refusal = decide(s.transcript.peer_payload());
    // Checked again after the callback, since decision_id() is dereferenced next and the reply
    // must answer a recorded coordinator accept.
    if (s.transcript.acceptance() != NegotiatedTranscript::kCoordinatorAccepted || !s.transcript.decision_id()) {
        return fail_with(failure(EK::NegotiationFailed));
    }
    // Copied out before spend() can change the transcript. The reply repeats the coordinator's id
    // rather than drawing a new one.
    const DecisionId decision_id = *s.transcript.decision_id();
    if (refusal) {
        RejectFrame reject{*refusal, s.transcript.session_nonce(), decision_id, Endpoint::Receiver};
        s.transcript.spend();
        if (auto sent = send_frame(s.channel, reject, deadline); !sent) {
            return fail_with(sent.error());
        }
        return rejected(Rejection{*refusal, SessionEndpoint::Receiver, std::nullopt});
    }
    AcceptFrame accept = s.transcript.accept_frame(decision_id, Endpoint::Receiver);
    // Recorded in our transcript before it is sent, so an accept our own rules refuse never
    // reaches the coordinator.
    if (!s.transcript.validate_accept(accept, Endpoint::Receiver)) {
        return fail_with(failure(EK::NegotiationFailed));
    }
    if (auto sent = send_frame(s.channel, accept, deadline); !sent) {
        return fail_with(sent.error());
    }
    auto facts = s.transcript.take_accepted_facts();
    if (!facts) {
        return fail_with(failure(EK::NegotiationFailed));
    }
    const pid_t own = ::getpid();
    const pid_t parent = s.channel.peer_pid();
    // Guards against a channel that leads back to this process or has no known peer, and against
    // facts agreed under another nonce.
    if (parent == own || parent == 0 || own == 0 || facts->session_nonce != s.channel.token()) {
        return fail_with(failure(EK::IdentityMismatch));
    }
    AcceptedSessionParameters parameters{*facts, static_cast<uint32_t>(parent), static_cast<uint32_t>(own),
                                         regions::kMemoryFileAuthority};
    // The channel moves into the dispatcher, while the rest of the state is dropped with the
    // session when this function returns.
    auto dispatcher =
        ControlDispatcher::create(std::move(s.channel), std::nullopt, parameters, SessionEndpoint::Receiver);
    if (!dispatcher) {
        return fail_with(failure(EK::InvalidInput));
    }
    return Session<Receiver, Ready>(std::make_unique<ControlDispatcher>(std::move(*dispatcher)));
}

// ---------------------------------------------------------------------------------------------------------------
// Ready sessions

namespace {

// Reads the poisoned flag at the moment of the call, so the failure shows what the operation did
// to the dispatcher. Code that wants the Poisoned stage reported must poison first.
SessionFailure dispatcher_failure(const ControlDispatcher& dispatcher, SessionOperation operation, const Failure& f) {
    const bool poisoned = dispatcher.poisoned();
    return make_failure(operation, poisoned ? Stage::Poisoned : Stage::Ready, f, poisoned);
}

// Shared by both roles. The failure is built after the send, so a send that poisoned the
// dispatcher is reported as Poisoned rather than Ready.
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

// Takes sole ownership of the dispatcher. The methods below dereference it without a check, so a
// moved-from session may only be assigned to or destroyed.
Session<Coordinator, Ready>::Session(std::unique_ptr<ControlDispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)) {}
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

// Sizes the batch by the limits both ends agreed on, not by this side's options. It only reads the
// dispatcher, so a failure is a plain SessionError without a session stage.
base::Result<regions::TransferBatch, SessionError> Session<Coordinator, Ready>::new_transfer_batch() const {
    const SessionLimits& limits = dispatcher_->parameters().facts.limits;
    auto batch =
        regions::TransferBatch::create(limits.max_batch_regions, limits.max_region_bytes, limits.max_batch_bytes);
    if (!batch) {
        SessionError error{EK::Batch};
        error.batch = batch.error();
        return base::fail(error);
    }
    return std::move(batch).value();
}

// The batch is moved into the dispatcher, so the caller cannot reuse it after a failure and has to
// build a new one.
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

// Asks without waiting whether the helper still runs. An exit is a normal result, Disconnected,
// but it also poisons the session, so the next call returns a Poisoned failure instead of
// Disconnected again.
base::Result<PeerStatus, SessionFailure> Session<Coordinator, Ready>::poll_peer() {
    ControlDispatcher& d = *dispatcher_;
    if (d.poisoned()) {
        return base::fail(ready_failure(SessionOperation::PollPeer, SessionError{EK::Poisoned}, std::nullopt));
    }
    if (d.transport_closed()) {
        // Poisoned before the failure is built, because ready_failure() takes the stage from the
        // dispatcher's current state.
        d.poison();
        return base::fail(ready_failure(SessionOperation::PollPeer, SessionError{EK::Native}, std::nullopt));
    }
    // decide() creates this dispatcher only with a lifecycle present, so the pointer is not tested
    // here.
    process::PollOutcome polled = d.lifecycle()->try_poll();
    if (polled.kind == process::PollOutcome::Kind::Running) {
        return PeerStatus::Connected;
    }
    // Reached for a reaped helper and for a polling error alike; in both cases the session has
    // lost its live peer.
    d.poison();
    if (polled.kind == process::PollOutcome::Kind::Reaped) {
        return PeerStatus::Disconnected;
    }
    return base::fail(ready_failure(SessionOperation::PollPeer, SessionError{EK::Native}, polled.error));
}

// Waits for the helper to leave by itself and does not kill it. If neither field is set, which
// try_close() reads as the deadline passing, the session stays usable.
ChildCleanupFacts Session<Coordinator, Ready>::wait_for_exit(AbsoluteDeadline deadline) {
    ChildCleanupFacts facts = dispatcher_->lifecycle()->wait_and_reap_facts(deadline);
    if (facts.direct_child || facts.native_error) {
        dispatcher_->poison();
    }
    return facts;
}

// Closes only when no leases are live and the helper has exited by itself. Every outcome other
// than Closed hands the session back, so the caller can release leases, retry or abort.
CoordinatorCloseOutcome Session<Coordinator, Ready>::try_close(Session session, AbsoluteDeadline deadline) {
    ControlDispatcher& d = *session.dispatcher_;
    regions::ActiveLeaseFacts leases = session.active_leases();
    // Tested before waiting, so a region still in use is reported at once and the session comes
    // back unchanged.
    if (leases.live_bytes != 0 || leases.live_count != 0) {
        return LeasesActive<Session>{std::move(session), leases};
    }
    ChildCleanupFacts facts = d.lifecycle()->wait_and_reap_facts(deadline);
    auto close_failure = [&](SessionError reason, std::optional<int32_t> code) {
        // The failure has to be built before the session is moved out, because ready_failure()
        // reads the dispatcher through it.
        SessionFailure f = session.ready_failure(SessionOperation::Close, reason, code);
        f.cleanup = facts;
        return CloseFailed<Session>{std::move(session), f};
    };
    if (facts.native_error) {
        d.poison();
        return close_failure(SessionError{EK::Native}, facts.native_error);
    }
    // The helper has not been reaped in time. The dispatcher is not poisoned here, so closing can
    // be tried again with a later deadline.
    if (!facts.direct_child) {
        return close_failure(SessionError{EK::DeadlineExpired}, std::nullopt);
    }
    d.poison();
    // Read again because the wait may have taken a while and the earlier numbers are stale. The
    // short circuit below calls close() only when both counts are zero.
    leases = session.active_leases();
    if (leases.live_bytes == 0 && leases.live_count == 0 && d.resources().shared().close()) {
        return Closed{facts};
    }
    // The second reading picks the reason: a live_count of 2 gives ActiveLimit, and 0 gives
    // Poisoned.
    return close_failure(SessionError{leases.live_count != 0 ? EK::ActiveLimit : EK::Poisoned}, std::nullopt);
}

// Ends the session by force: leases are not consulted and the helper is terminated rather than
// waited for. Poisoning comes first, so the dispatcher is already out of use while the helper is
// being killed.
CoordinatorAbortOutcome Session<Coordinator, Ready>::abort(Session session, AbsoluteDeadline deadline) {
    ControlDispatcher& d = *session.dispatcher_;
    d.poison();
    CoordinatorAbortOutcome outcome{d.lifecycle()->terminate_and_reap_facts(deadline), std::nullopt};
    // The helper was not confirmed as reaped. The failure is added beside the cleanup facts, with
    // the native code if there was one and as an expired deadline otherwise.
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

// The caller states in advance what it expects, and the dispatcher receives against that. The
// active regions come back only on success.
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

// Needs no deadline, since this end has no child to wait for. As with the coordinator, the session
// is handed back unless the result is Closed.
ReceiverCloseOutcome Session<Receiver, Ready>::try_close(Session session) {
    regions::ActiveLeaseFacts leases = session.active_leases();
    if (leases.live_bytes != 0 || leases.live_count != 0) {
        return LeasesActive<Session>{std::move(session), leases};
    }
    if (session.dispatcher_->resources().shared().close()) {
        return Closed{};
    }
    // close() refused although no lease was live a moment ago, so the counts are read again: a
    // lease that has appeared since gives ActiveLimit, otherwise Poisoned.
    leases = session.active_leases();
    SessionFailure f = session.ready_failure(
        SessionOperation::Close, SessionError{leases.live_count != 0 ? EK::ActiveLimit : EK::Poisoned}, std::nullopt);
    return CloseFailed<Session>{std::move(session), f};
}

// Poisons the dispatcher before the session, taken by value, is destroyed. No failure is reported,
// and active leases do not hold it up.
void Session<Receiver, Ready>::abort(Session session) {
    session.dispatcher_->poison();
}

}  // namespace tunla::session
