// The helper negotiating: taking its bootstrap, answering the hello, and deciding in turn.
#include "tunla/session/session.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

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

using process::Channel;

// What has to survive between from_bootstrap() and decide_with(). The deadline is copied from the
// options once, so both halves of the negotiation draw on the same time budget.
struct Session<Receiver, Negotiating>::State {
    Channel channel;
    NegotiatedTranscript transcript;
    AbsoluteDeadline deadline;
};

Session<Receiver, Negotiating>::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
Session<Receiver, Negotiating>::Session(Session&&) noexcept = default;
Session<Receiver, Negotiating>& Session<Receiver, Negotiating>::operator=(Session&&) noexcept = default;
Session<Receiver, Negotiating>::~Session() = default;

// Succeeds at most once per process. The checks run left to right, so the flag is only claimed
// when the variable really holds "1"; a call that finds it missing or different leaves the flag
// unclaimed. Unsetting the variable afterwards keeps it out of the environment of children started
// later.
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
    const SessionOptions& options) {
    // The kind of failure picks the stage. InvalidInput is reported as NotEstablished and
    // unpoisoned, anything else as Negotiating and poisoned. A missing bootstrap, for instance, is
    // mapped to InvalidInput by from_bootstrap_error() and so does not count as a broken session.
    auto refuse = [&](const Failure& f, std::optional<ChildProcessLimitFacts> facts = std::nullopt) {
        const bool input = f.reason.kind == EK::InvalidInput;
        return base::fail(make_failure(SessionOperation::Bootstrap, input ? Stage::NotEstablished : Stage::Negotiating,
                                       f, !input, std::nullopt, facts));
    };
    // Bypasses refuse() because nothing has been connected yet: an expired deadline found here is
    // NotEstablished and unpoisoned, while the same kind passed to refuse() would be Negotiating
    // and poisoned.
    if (auto invalid = validate_options(options)) {
        return base::fail(make_failure(SessionOperation::Bootstrap, Stage::NotEstablished, *invalid, false));
    }
    const ChildProcessLimitFacts requested = ChildProcessLimitFacts::requested_by(options);
    if (requested.requested_mask != 0) {
        return base::fail(make_failure(SessionOperation::Bootstrap, Stage::NotEstablished,
                                       failure(EK::UnsupportedChildProcessLimits), false, std::nullopt, requested));
    }
    const AbsoluteDeadline deadline = options.deadline;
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
    // The coordinator speaks first. The helper has to read before it writes, matching the
    // send-then-receive order on the other end.
    auto received = receive_frame(*channel, Endpoint::Coordinator, deadline);
    if (!received) {
        return refuse(received.error());
    }
    auto* theirs = std::get_if<HelloFrame>(&*received);
    if (theirs == nullptr) {
        return refuse(failure(EK::MalformedPeer));
    }
    auto offer = AtomicOffer::from_local(*local);
    if (!offer) {
        return refuse(failure(EK::NegotiationFailed));
    }
    HelloFrame own = hello_of(options, *limits, *offer, channel->token(), Endpoint::Receiver);
    if (auto sent = send_frame(*channel, own, deadline); !sent) {
        return refuse(sent.error());
    }
    // The coordinator's hello goes first in the pair on both ends, so here the peer's frame is the
    // first member and our own the second.
    auto transcript = NegotiatedTranscript::from_hellos_with_peer_payload(HelloPair{std::move(*theirs), std::move(own)},
                                                                          *local, Endpoint::Coordinator);
    if (!transcript) {
        return refuse(failure(EK::NegotiationFailed));
    }
    return Session(std::make_unique<State>(State{std::move(channel).value(), std::move(transcript).value(), deadline}));
}

// Takes the session by value, so it is used up whatever the outcome. Only the success path moves
// the channel on, into the dispatcher of the ready session.
std::variant<Session<Receiver, Ready>, Rejection, SessionFailure> Session<Receiver, Negotiating>::decide_with(
    Session session, const Decision& decide) {
    State& s = *session.state_;
    const AbsoluteDeadline deadline = s.deadline;
    using Outcome = std::variant<Session<Receiver, Ready>, Rejection, SessionFailure>;
    auto fail_with = [&](const Failure& f) -> Outcome {
        return make_failure(SessionOperation::Negotiate, Stage::Negotiating, f, true);
    };
    auto rejected = [&](Rejection rejection) -> Outcome {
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
        // A rejection counts only while nobody has accepted, and only with this session's nonce
        // and the coordinator as its endpoint. The test is made before spend() so that it sees the
        // transcript as it stood when the frame arrived.
        const bool matches = s.transcript.acceptance() == NegotiatedTranscript::kNothingAccepted &&
                             reject->session_nonce == s.transcript.session_nonce() &&
                             reject->endpoint == Endpoint::Coordinator;
        s.transcript.spend();
        if (!matches) {
            return fail_with(failure(EK::NegotiationFailed));
        }
        return rejected(Rejection{reject->reason, SessionEndpoint::Coordinator, std::nullopt});
    }
    // std::get throws on any other alternative, so the hello and reject frames have to be dealt
    // with above this line.
    if (!s.transcript.validate_accept(std::get<AcceptFrame>(*received), Endpoint::Coordinator)) {
        return fail_with(failure(EK::NegotiationFailed));
    }

    // The callback runs only after the coordinator's accept has been validated. An empty result
    // accepts; any value, even 0, is a refusal reason.
    std::optional<uint32_t> refusal = decide(s.transcript.peer_payload());
    if (s.transcript.acceptance() != NegotiatedTranscript::kCoordinatorAccepted || !s.transcript.decision_id()) {
        return fail_with(failure(EK::NegotiationFailed));
    }
    const DecisionId decision_id = *s.transcript.decision_id();
    if (refusal) {
        RejectFrame reject{*refusal, s.transcript.session_nonce(), decision_id, Endpoint::Receiver};
        // Spent before the send, so a failed send cannot leave a transcript that still looks open
        // to acceptance.
        s.transcript.spend();
        if (auto sent = send_frame(s.channel, reject, deadline); !sent) {
            return fail_with(sent.error());
        }
        return rejected(Rejection{*refusal, SessionEndpoint::Receiver, std::nullopt});
    }
    AcceptFrame accept = s.transcript.accept_frame(decision_id, Endpoint::Receiver);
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
    // Both ends must have distinct, nonzero process ids, and the nonce agreed in the transcript
    // must be the one the channel was authenticated with.
    if (parent == own || parent == 0 || own == 0 || facts->session_nonce != s.channel.token()) {
        return fail_with(failure(EK::IdentityMismatch));
    }
    // The coordinator's pid comes first on both ends, which here means the parent and then this
    // process.
    AcceptedSessionParameters parameters{*facts, static_cast<uint32_t>(parent), static_cast<uint32_t>(own),
                                         regions::kMemoryFileAuthority};
    // The helper supervises no child, so it passes no lifecycle.
    auto dispatcher =
        ControlDispatcher::create(std::move(s.channel), std::nullopt, parameters, SessionEndpoint::Receiver);
    if (!dispatcher) {
        return fail_with(failure(EK::InvalidInput));
    }
    return Session<Receiver, Ready>(std::make_unique<ControlDispatcher>(std::move(*dispatcher)));
}

}  // namespace tunla::session
