// The coordinator negotiating: spawning the helper, exchanging hellos, and deciding.
#include "tunla/session/session.h"

#include <unistd.h>

#include <algorithm>
#include <array>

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

using process::BootstrapError;
using process::Channel;
using process::ChildLifecycle;
using process::HeldExecutable;

namespace {

// Draws 32 bytes and keeps as many from the front as a DecisionId holds. On success refused is
// left alone; on failure it holds the reason and decision must not be used.
bool random_decision(DecisionId& decision, std::optional<Failure>& refused) {
    std::array<uint8_t, 32> drawn{};
    auto zero = [](const auto& bytes) { return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return !b; }); };
    if (!regions::fill_random(drawn) || zero(drawn)) {
        refused = failure(EK::MalformedPeer);
        return false;
    }
    std::copy_n(drawn.begin(), decision.size(), decision.begin());
    // The whole draw being nonzero does not prove this of the part copied: if the id is shorter
    // than the draw, the nonzero bytes may all lie behind it.
    if (zero(decision)) {
        refused = failure(EK::NegotiationFailed);
        return false;
    }
    return true;
}

}  // namespace

// What spawn hands over to decide. The lifecycle is optional so that decide can take it out,
// either to end the helper after a rejection or to pass it to the dispatcher. The held executable
// stays here because decide compares the running image with it once more, and the deadline is the
// one spawn started with, not a fresh one.
struct Session<Coordinator, Negotiating>::State {
    Channel channel;
    std::optional<ChildLifecycle> lifecycle;
    HeldExecutable held;
    NegotiatedTranscript transcript;
    AbsoluteDeadline deadline;
};

// The constructor, moves and destructor are defined below State because unique_ptr needs the
// complete type to delete it. A moved-from session has a null state_, so the accessors below must
// not be called on it.
Session<Coordinator, Negotiating>::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
Session<Coordinator, Negotiating>::Session(Session&&) noexcept = default;
Session<Coordinator, Negotiating>& Session<Coordinator, Negotiating>::operator=(Session&&) noexcept = default;
Session<Coordinator, Negotiating>::~Session() = default;

// The reference points into the transcript held by State, so it ends with the session. decide
// takes the session by value, so copy the payload first if it is needed afterwards.
const std::vector<uint8_t>& Session<Coordinator, Negotiating>::peer_payload() const {
    return state_->transcript.peer_payload();
}
pid_t Session<Coordinator, Negotiating>::helper_pid() const {
    return state_->channel.peer_pid();
}

namespace {

// The coordinator speaks first and then waits for the helper's hello under the same deadline.
// Failures are only returned from here; ending the helper is left to spawn.
base::Result<NegotiatedTranscript, Failure> coordinator_hello_exchange(const Channel& channel,
                                                                       const SessionOptions& options,
                                                                       const SessionLimits& limits,
                                                                       const LocalAtomicCapabilities& local,
                                                                       AbsoluteDeadline deadline) {
    auto offer = AtomicOffer::from_local(local);
    if (!offer) {
        return base::fail(failure(EK::NegotiationFailed));
    }
    // The hello carries the channel's token, and distinct_parties later requires the accepted
    // nonce to equal that token. The frame is moved into the pair below, so it has to be sent
    // before that.
    HelloFrame own = hello_of(options, limits, *offer, channel.token(), Endpoint::Coordinator);
    TRY(send_frame(channel, own, deadline));
    NegotiationFrame answer = TRY(receive_frame(channel, Endpoint::Receiver, deadline));
    auto* theirs = std::get_if<HelloFrame>(&answer);
    if (theirs == nullptr) {
        return base::fail(failure(EK::MalformedPeer));
    }
    auto transcript = NegotiatedTranscript::from_hellos_with_peer_payload(HelloPair{std::move(own), std::move(*theirs)},
                                                                          local, Endpoint::Receiver);
    if (!transcript) {
        return base::fail(failure(EK::NegotiationFailed));
    }
    return std::move(transcript).value();
}

}  // namespace

// Runs the cheap checks first, then starts the helper, compares its image with the held executable
// before and after authentication, and exchanges hellos. The defaults of refuse describe a failure
// with no helper: not established, not poisoned, no cleanup facts. Later refusals pass the stage
// reached and what the cleanup found.
base::Result<Session<Coordinator, Negotiating>, SessionFailure> Session<Coordinator, Negotiating>::spawn(
    const SessionCommand& command, const SessionOptions& options) {
    const ChildProcessLimitFacts requested = ChildProcessLimitFacts::requested_by(options);
    auto refuse = [&](const Failure& f, Stage state = Stage::NotEstablished, bool poisoned = false,
                      std::optional<ChildCleanupFacts> cleanup = std::nullopt,
                      const ChildProcessLimitFacts& facts = ChildProcessLimitFacts{}) {
        return base::fail(make_failure(SessionOperation::Spawn, state, f, poisoned, cleanup, facts));
    };
    if (auto invalid = validate_options(options)) {
        return refuse(*invalid);
    }
    // Any requested child limit is refused, and this is the one refusal that passes the requested
    // limits back to the caller.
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
    // The program is opened once, and this same handle serves for starting the helper and for each
    // later image comparison, so a path that changes meanwhile does not alter what is compared.
    auto held = HeldExecutable::open(command.program());
    if (!held) {
        return refuse(from_image_error(held.error()));
    }
    auto environment = encode_environment(command.environment());
    // Program arguments are NUL-terminated, so one holding "a", a NUL and "b" would reach the
    // helper as just "a". It is refused instead of being cut short.
    bool interior_nul = std::any_of(command.arguments().begin(), command.arguments().end(),
                                    [](const std::string& a) { return a.find('\0') != std::string::npos; });
    if (!environment || interior_nul) {
        return refuse(failure(EK::InvalidInput));
    }
    // Added after the caller's variables have passed the reserved name check, so the loop above
    // does not see this entry.
    environment->push_back(public_bootstrap_entry());

    // Start the helper; from here on every failure kills and reaps it.
    auto spawned = process::SpawnedHelper::spawn_explicit(held->fd(), command.arguments(), *environment, deadline);
    if (!spawned) {
        // No helper object comes back on this path, so the facts carry only the native error code.
        // The stage is still Spawned and the failure poisoned, unlike the other bootstrap errors
        // below.
        if (spawned.error().kind == BootstrapError::Kind::TaskIdentity) {
            ChildCleanupFacts facts;
            facts.native_error = spawned.error().code;
            return refuse(from_bootstrap_error(spawned.error()), Stage::Spawned, true, facts);
        }
        return refuse(from_bootstrap_error(spawned.error()));
    }
    process::SpawnedHelper helper = std::move(spawned).value();
    const pid_t pid = helper.pid();
    {
        // The inner block closes this descriptor before the helper is moved into authentication.
        base::UniqueFd suspended = helper.suspended_process_descriptor();
        auto matches = held->matches_running_image(pid, suspended.get());
        // Two cases meet here: no result means the comparison could not be made, and false means
        // another image is running. The helper is ended first, then the ternary picks the matching
        // error.
        if (!matches || !*matches) {
            ChildCleanupFacts facts = std::move(helper).cleanup_until(deadline);
            return refuse(matches ? failure(EK::IdentityMismatch) : from_running_image_error(matches.error()),
                          Stage::Spawned, true, facts);
        }
    }
    auto authenticated = std::move(helper).authenticate_until(deadline);
    // Authentication consumed the helper, and its error is a pair whose second half already holds
    // the cleanup facts, so nothing is ended here.
    if (!authenticated) {
        return refuse(from_bootstrap_error(authenticated.error().first), Stage::Spawned, true,
                      authenticated.error().second);
    }
    // These names refer into authenticated, so moving them into State below empties that result.
    auto& [channel, lifecycle] = *authenticated;
    {
        // The image is compared again because time has passed since the first check, and the
        // helper could have replaced its image during authentication.
        base::UniqueFd pinned = lifecycle.duplicate_process_descriptor();
        auto matches = held->matches_running_image(pid, pinned.get());
        if (!matches || !*matches) {
            ChildCleanupFacts facts = lifecycle.terminate_and_reap_facts(deadline);
            return refuse(matches ? failure(EK::IdentityMismatch) : from_running_image_error(matches.error()),
                          Stage::Spawned, true, facts);
        }
    }
    // A second handle on the same helper, used to end it if the exchange fails, while lifecycle
    // stays ready to move into State.
    ChildLifecycle exchange_owner = lifecycle.clone();
    auto transcript = coordinator_hello_exchange(channel, options, *limits, *local, deadline);
    if (!transcript) {
        ChildCleanupFacts facts = exchange_owner.terminate_and_reap_facts(deadline);
        return refuse(transcript.error(), Stage::Negotiating, true, facts);
    }
    // Nothing can be refused after this point, so ownership moves in one step. The initializers
    // follow the order of State's fields.
    auto state = std::make_unique<State>(State{std::move(channel), std::move(lifecycle), std::move(held).value(),
                                               std::move(transcript).value(), deadline});
    return Session(std::move(state));
}

namespace {

/// The helper must still run the held executable. One that no longer runs is left to the first poll of the
/// session, which reports its exit; a reaper that fails, or a running helper with another image, fails now.
std::optional<Failure> helper_image_failure(ChildLifecycle& lifecycle, HeldExecutable& held, pid_t helper,
                                            AbsoluteDeadline deadline) {
    base::UniqueFd pinned = lifecycle.duplicate_process_descriptor();
    auto matches = held.matches_running_image(helper, pinned.get());
    // The comparison found no process to look at. Only a reaper error counts as a failure; any
    // other outcome returns nullopt and decide carries on.
    if (!matches && matches.error().kind == process::RunningImageError::Kind::PeerDisconnected) {
        auto waited = lifecycle.wait_for_status(deadline, false);
        if (waited.kind == process::WaitOutcome::Kind::ReaperError) {
            return failure(EK::Native, waited.error);
        }
    } else if (!matches || !*matches) {
        // The helper may have exited while it was being compared, so its state is polled before it
        // is blamed. A mismatch with a helper still running fails; the same mismatch with an
        // exited one returns nullopt.
        process::PollOutcome polled = lifecycle.try_poll();
        if (polled.kind == process::PollOutcome::Kind::ReaperError) {
            return failure(EK::Native, polled.error);
        }
        if (polled.kind == process::PollOutcome::Kind::Running) {
            return matches ? failure(EK::IdentityMismatch) : from_running_image_error(matches.error());
        }
    }
    return std::nullopt;
}

/// The two ends are two real processes, and the nonce both accepted is the channel's own, which is never zero.
bool distinct_parties(pid_t own, pid_t helper, const process::ChannelToken& token, const SessionNonce& accepted_nonce) {
    const bool zero = std::all_of(token.begin(), token.end(), [](uint8_t b) { return !b; });
    return own != helper && own != 0 && helper != 0 && !zero && accepted_nonce == token;
}

}  // namespace

// Zero accepts and any other decision is sent as the reason for rejecting. Accepting sends the
// coordinator's frame, waits for the helper's answer, checks the helper's image and identity again
// and only then builds the Ready session. The session is taken by value, so its State is gone on
// return whatever the outcome.
CoordinatorNegotiation Session<Coordinator, Negotiating>::decide(Session session, uint32_t decision) {
    State& s = *session.state_;
    const AbsoluteDeadline deadline = s.deadline;
    const ChildProcessLimitFacts no_limits{};
    std::optional<ChildLifecycle> owner;
    if (s.lifecycle) {
        // This clone outlasts s.lifecycle, which is moved away further down. Without it, fail_with
        // could not end the helper once the dispatcher had been given the supervision.
        owner.emplace(s.lifecycle->clone());
    }
    auto fail_with = [&](const Failure& f) -> CoordinatorNegotiation {
        ChildCleanupFacts facts = owner ? owner->terminate_and_reap_facts(deadline) : ChildCleanupFacts{};
        return make_failure(SessionOperation::Negotiate, Stage::Negotiating, f, true, facts, no_limits);
    };
    // The public reading of a rejection: an unknown library reason is the peer breaking the protocol.
    auto rejected = [&](Rejection rejection) -> CoordinatorNegotiation {
        // The helper has already been ended by now, because callers run terminate_after_rejection
        // to fill in the cleanup field. Both results carry those facts on.
        if (!acceptable_rejection_reason(rejection.reason)) {
            return make_failure(SessionOperation::Negotiate, Stage::Negotiating, failure(EK::MalformedPeer), true,
                                rejection.cleanup, no_limits);
        }
        return rejection;
    };
    auto terminate_after_rejection = [&]() -> ChildCleanupFacts {
        std::optional<ChildLifecycle> taken = std::move(s.lifecycle);
        // A moved-from optional still counts as holding a value, so the reset is what makes later
        // tests of s.lifecycle see it as empty.
        s.lifecycle.reset();
        return taken ? taken->terminate_and_reap_facts(deadline) : ChildCleanupFacts{};
    };

    DecisionId decision_id{};
    std::optional<Failure> draw_failure;
    if (!random_decision(decision_id, draw_failure)) {
        return fail_with(*draw_failure);
    }
    // A transcript can be decided once; one that already records an acceptance is refused before
    // any frame is sent.
    if (s.transcript.acceptance() != NegotiatedTranscript::kNothingAccepted) {
        return fail_with(failure(EK::NegotiationFailed));
    }

    if (decision != 0) {
        RejectFrame reject{decision, s.transcript.session_nonce(), decision_id, Endpoint::Coordinator};
        // The nonce is copied into the frame before spend is called, and spend comes before the
        // send, so the transcript is spent even when sending fails.
        s.transcript.spend();
        if (auto sent = send_frame(s.channel, reject, deadline); !sent) {
            return fail_with(sent.error());
        }
        return rejected(Rejection{decision, SessionEndpoint::Coordinator, terminate_after_rejection()});
    }

    AcceptFrame accept = s.transcript.accept_frame(decision_id, Endpoint::Coordinator);
    // The coordinator's own frame passes the same validation as the helper's will, and it is not
    // sent if that fails.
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
    // std::get further down throws on any other alternative, so a hello and a rejection have to be
    // dealt with before it.
    if (std::holds_alternative<HelloFrame>(*answer)) {
        return fail_with(failure(EK::MalformedPeer));
    }
    if (auto* reject = std::get_if<RejectFrame>(&*answer)) {
        // The helper's reason is used only once the transcript has validated the frame. An invalid
        // rejection becomes a failed negotiation, not a Rejection.
        auto reason = s.transcript.validate_reject(*reject);
        if (!reason) {
            return fail_with(failure(EK::NegotiationFailed));
        }
        return rejected(Rejection{*reason, SessionEndpoint::Receiver, terminate_after_rejection()});
    }
    if (!s.transcript.validate_accept(std::get<AcceptFrame>(*answer), Endpoint::Receiver)) {
        return fail_with(failure(EK::NegotiationFailed));
    }
    // helper_image_failure takes the lifecycle by reference, so it must be present before the
    // dereference below.
    if (!s.lifecycle) {
        return fail_with(failure(EK::PeerDisconnected));
    }

    const pid_t helper = s.channel.peer_pid();
    if (auto failed = helper_image_failure(*s.lifecycle, s.held, helper, deadline)) {
        return fail_with(*failed);
    }

    auto facts = s.transcript.take_accepted_facts();
    if (!facts) {
        return fail_with(failure(EK::NegotiationFailed));
    }
    const pid_t own = ::getpid();
    if (!distinct_parties(own, helper, s.channel.token(), facts->session_nonce)) {
        return fail_with(failure(EK::IdentityMismatch));
    }
    // The process on the channel must be the one being supervised. With 412 on the channel and 413
    // in the lifecycle, the session would talk to one process and reap another.
    if (!s.lifecycle || s.lifecycle->pid() != helper) {
        return fail_with(failure(EK::PeerDisconnected));
    }
    AcceptedSessionParameters parameters{*facts, static_cast<uint32_t>(own), static_cast<uint32_t>(helper),
                                         regions::kMemoryFileAuthority};
    // From here the dispatcher's arguments own the supervision and the channel. If create fails,
    // fail_with still reaches the helper through owner.
    std::optional<ChildLifecycle> supervision = std::move(s.lifecycle);
    s.lifecycle.reset();
    auto dispatcher = ControlDispatcher::create(std::move(s.channel), std::move(supervision), parameters,
                                                SessionEndpoint::Coordinator);
    if (!dispatcher) {
        return fail_with(failure(EK::InvalidInput));
    }
    return Session<Coordinator, Ready>(std::make_unique<ControlDispatcher>(std::move(*dispatcher)));
}

}  // namespace tunla::session
