#include "tunla/session/negotiation.h"

#include <gtest/gtest.h>

#include "tunla/core/bytes.h"
#include "tunla/session/control.h"

namespace tunla::session {
namespace {

using E = NegotiationFrameError;

const SessionNonce kNonce = {9, 8, 7};
const LocalAtomicCapabilities kLocal{4, 8, 4096, 64, true, true};

SessionLimits limits() {
    return SessionLimits{1 << 20, 1 << 22, 1 << 24, 1 << 16, 64, 4096, 65464, 16};
}

HelloFrame hello(Endpoint endpoint, std::vector<uint8_t> payload = {1, 2, 3}) {
    HelloFrame h;
    h.application_payload = std::move(payload);
    h.atomics = AtomicOffer::from_local(kLocal).value();
    h.session_nonce = kNonce;
    h.supported_features = {3, 0};
    h.limits = limits();
    h.target = TargetDescriptor::local();
    h.endpoint = endpoint;
    return h;
}

std::vector<uint8_t> encoded(const NegotiationFrame& frame) {
    std::vector<uint8_t> bytes(encoded_length(frame));
    EXPECT_TRUE(encode_into(frame, bytes));
    return bytes;
}

E decode_error(std::span<const uint8_t> bytes, Endpoint from = Endpoint::Coordinator,
               const SessionNonce& nonce = kNonce) {
    auto frame = decode_frame(bytes, from, nonce, kLargestHelloPayload);
    EXPECT_FALSE(frame);
    return frame ? E::BufferTooSmall : frame.error();
}

NegotiatedTranscript transcript(HelloFrame c = hello(Endpoint::Coordinator), HelloFrame r = hello(Endpoint::Receiver)) {
    return NegotiatedTranscript::from_hellos_with_peer_payload({std::move(c), std::move(r)}, kLocal, Endpoint::Receiver)
        .value();
}

TEST(Negotiation, FramesSurviveTheWireByteForByte) {
    HelloFrame h = hello(Endpoint::Coordinator);
    auto bytes = encoded(h);
    EXPECT_EQ(bytes.size(), 224u + 3);
    EXPECT_EQ(std::get<HelloFrame>(decode_frame(bytes, Endpoint::Coordinator, kNonce, 65312).value()), h);

    NegotiatedTranscript t = transcript();
    AcceptFrame accept = t.accept_frame({1}, Endpoint::Coordinator);
    EXPECT_EQ(std::get<AcceptFrame>(decode_frame(encoded(accept), Endpoint::Coordinator, kNonce, 0).value()), accept);

    RejectFrame reject{0x80000003, kNonce, {5}, Endpoint::Receiver};
    EXPECT_EQ(std::get<RejectFrame>(decode_frame(encoded(reject), Endpoint::Receiver, kNonce, 0).value()), reject);
}

TEST(Negotiation, DecodingRefusesEveryMalformedHeader) {
    const std::vector<uint8_t> good = encoded(hello(Endpoint::Coordinator));
    EXPECT_EQ(decode_error(std::span(good).first(223)), E::FrameTooShort);
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        E error;
    };
    const Case cases[] = {
        {"magic", 0, 'X', E::BadMagic},
        {"flags", 10, 1, E::UnsupportedVersion},
        {"endpoint", 14, 3, E::WrongEndpoint},
        {"reserved byte", 15, 1, E::NonCanonical},
        {"trailing zero", 200, 1, E::NonCanonical},
        {"nonce", 32, 1, E::NonceMismatch},
        {"kind", 12, 4, E::UnknownKind},
        {"required feature", 80, 4, E::RequiredFeatureUnsupported},
        {"zero limit", 96, 0, E::BadLimits},
        {"atomic flags", 144, 4, E::BadAtomicOffer},
        {"target platform", 160, 4, E::BadTarget},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.value;
        EXPECT_EQ(decode_error(bytes), c.error) << c.what;
    }
    // The receiver's endpoint is expected, so the coordinator's HELLO is refused before its nonce is looked at.
    EXPECT_EQ(decode_error(good, Endpoint::Receiver, SessionNonce{1}), E::WrongEndpoint);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_EQ(decode_error(longer), E::NonCanonical);
    std::vector<uint8_t> kind4 = good;
    kind4[12] = 4;
    EXPECT_EQ(decode_error(kind4, Endpoint::Coordinator, SessionNonce{1}), E::NonceMismatch);
}

TEST(Negotiation, PayloadMayReachTheSendersLimitButNotPassIt) {
    HelloFrame exact = hello(Endpoint::Coordinator, std::vector<uint8_t>(4096, 1));
    EXPECT_TRUE(decode_frame(encoded(exact), Endpoint::Coordinator, kNonce, 65312));
    HelloFrame over = hello(Endpoint::Coordinator, std::vector<uint8_t>(4097, 1));
    std::vector<uint8_t> bytes(encoded_length(over));
    EXPECT_EQ(encode_into(over, bytes).error(), E::PayloadTooLarge);
}

TEST(Negotiation, RejectsNeedAReasonAndADecision) {
    RejectFrame reject{7, kNonce, {5}, Endpoint::Receiver};
    std::vector<uint8_t> bytes = encoded(reject);
    tunla_core::store_le<uint32_t>(bytes, 28, 0);
    EXPECT_EQ(decode_error(bytes, Endpoint::Receiver), E::ZeroRejectReason);
    RejectFrame no_decision{7, kNonce, {}, Endpoint::Receiver};
    EXPECT_EQ(decode_error(encoded(no_decision), Endpoint::Receiver), E::ZeroDecisionId);
}

TEST(Negotiation, TranscriptChecksTheTwoHellos) {
    HelloFrame foreign = hello(Endpoint::Receiver);
    foreign.target.platform = 3;
    EXPECT_EQ(NegotiatedTranscript::from_hellos_with_peer_payload({hello(Endpoint::Coordinator), foreign}, kLocal,
                                                                  Endpoint::Receiver)
                  .error(),
              E::TargetMismatch);
    HelloFrame needs_64 = hello(Endpoint::Coordinator);
    needs_64.required_features = {2, 0};
    HelloFrame no_64 = hello(Endpoint::Receiver);
    no_64.atomics.atomic64_supported = false;
    EXPECT_EQ(
        NegotiatedTranscript::from_hellos_with_peer_payload({needs_64, no_64}, kLocal, Endpoint::Receiver).error(),
        E::RequiredFeatureUnsupported);
    EXPECT_EQ(NegotiatedTranscript::from_hellos_with_peer_payload(
                  {hello(Endpoint::Receiver), hello(Endpoint::Coordinator)}, kLocal, Endpoint::Receiver)
                  .error(),
              E::WrongEndpoint);

    HelloFrame smaller = hello(Endpoint::Receiver, {9});
    smaller.limits.max_batch_regions = 4;
    NegotiatedTranscript t = transcript(hello(Endpoint::Coordinator), smaller);
    EXPECT_EQ(t.limits().max_batch_regions, 4);
    EXPECT_EQ(t.peer_payload(), (std::vector<uint8_t>{9}));
}

TEST(Negotiation, DigestCoversPayloadOrderAndLimits) {
    const HelloFrame c = hello(Endpoint::Coordinator);
    const HelloFrame r = hello(Endpoint::Receiver);
    const TranscriptDigest base = canonical_hello_digest(c, r);
    HelloFrame other_payload = c;
    other_payload.application_payload[0] ^= 1;
    HelloFrame other_limit = c;
    other_limit.limits.max_transactions -= 1;
    EXPECT_NE(canonical_hello_digest(other_payload, r), base);
    EXPECT_NE(canonical_hello_digest(r, c), base);
    EXPECT_NE(canonical_hello_digest(other_limit, r), base);
    EXPECT_EQ(canonical_hello_digest(c, r), base);
}

TEST(Negotiation, AcceptsAreCheckedInOrderAndOnlyOnce) {
    NegotiatedTranscript t = transcript();
    const DecisionId decision{3};
    EXPECT_EQ(t.validate_accept(t.accept_frame(decision, Endpoint::Receiver), Endpoint::Receiver).error(),
              E::TranscriptState);

    NegotiatedTranscript ordered = transcript();
    EXPECT_TRUE(ordered.validate_accept(ordered.accept_frame(decision, Endpoint::Coordinator), Endpoint::Coordinator));
    EXPECT_EQ(
        ordered.validate_accept(ordered.accept_frame(decision, Endpoint::Coordinator), Endpoint::Coordinator).error(),
        E::TranscriptState);

    NegotiatedTranscript both = transcript();
    EXPECT_TRUE(both.validate_accept(both.accept_frame(decision, Endpoint::Coordinator), Endpoint::Coordinator));
    EXPECT_EQ(both.validate_accept(both.accept_frame({4}, Endpoint::Receiver), Endpoint::Receiver).error(),
              E::DecisionIdMismatch);

    NegotiatedTranscript complete = transcript();
    EXPECT_TRUE(
        complete.validate_accept(complete.accept_frame(decision, Endpoint::Coordinator), Endpoint::Coordinator));
    EXPECT_TRUE(complete.validate_accept(complete.accept_frame(decision, Endpoint::Receiver), Endpoint::Receiver));
    auto facts = complete.take_accepted_facts();
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->decision_id, decision);
    EXPECT_EQ(complete.take_accepted_facts().error(), E::TranscriptState);
}

TEST(Negotiation, AMismatchedAcceptSpendsTheTranscript) {
    NegotiatedTranscript t = transcript();
    AcceptFrame wrong = t.accept_frame({3}, Endpoint::Coordinator);
    wrong.limits.max_batch_regions -= 1;
    EXPECT_EQ(t.validate_accept(wrong, Endpoint::Coordinator).error(), E::AcceptMismatch);
    EXPECT_EQ(t.validate_accept(t.accept_frame({3}, Endpoint::Coordinator), Endpoint::Coordinator).error(),
              E::TranscriptState);
}

TEST(ControlFrames, NumberedBoundAndNeverReplayed) {
    ControlState sender(kNonce, 100);
    ControlState receiver(kNonce, 100);
    EXPECT_EQ(sender.check_outgoing(0x7FFFFFFF, 1).error(), ControlError::ReservedKind);
    EXPECT_EQ(sender.check_outgoing(0x80000000, 101).error(), ControlError::PayloadTooLarge);
    auto first = sender.encode_next(0x80000000, std::vector<uint8_t>{1, 2});
    auto second = sender.encode_next(0x80000001, std::vector<uint8_t>{3});
    auto got = receiver.decode_owned(*first);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (ControlFrame{{1, 2}, 0x80000000}));

    ControlState replayed = receiver;
    EXPECT_EQ(replayed.decode_owned(*first).error(), ControlError::ReplayOrReorder);
    EXPECT_EQ(replayed.decode_owned(*second).error(), ControlError::Poisoned);

    ControlState foreign(SessionNonce{1}, 100);
    EXPECT_EQ(foreign.decode_owned(*first).error(), ControlError::WrongSession);
    ControlState fresh(kNonce, 100);
    std::vector<uint8_t> longer = *first;
    tunla_core::store_le<uint32_t>(longer, 16, 75);
    EXPECT_EQ(fresh.decode_owned(longer).error(), ControlError::NonCanonical);
    EXPECT_EQ(ControlState(kNonce, 100).decode_owned(std::vector<uint8_t>(71)).error(), ControlError::Truncated);
    EXPECT_EQ(receiver.decode_owned(*second).value().kind, 0x80000001u);
}

}  // namespace
}  // namespace tunla::session
