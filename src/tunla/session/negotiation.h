// The HELLO, ACCEPT and REJECT frames two processes exchange before anything else, and the transcript both build
// from the two HELLOs: accepted features, negotiated limits, the atomic offer, the target and a SHA-256 digest of
// both HELLOs, against which every ACCEPT and REJECT is checked.
//
// The exchange: the coordinator's HELLO, the receiver's HELLO, the coordinator's ACCEPT (or REJECT), and, only
// after an ACCEPT, the receiver's ACCEPT (or REJECT). Pure byte work: no system call happens here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/sha2.h"
#include "tunla/session/values.h"

namespace tunla::session {

using SessionNonce = std::array<uint8_t, 32>;
using TranscriptDigest = std::array<uint8_t, 32>;
using DecisionId = std::array<uint8_t, 16>;
/// Two 64-bit feature words; only bits 0 and 1 of word 0 are defined.
using FeatureWords = std::array<uint64_t, 2>;

/// Who sent a frame, as numbered on the wire.
enum class Endpoint : uint8_t { Coordinator = 1, Receiver = 2 };

inline constexpr size_t kNegotiationHeaderBytes = 224;
/// Every caller bounds a HELLO's payload so that the whole frame fits one 65,536-byte message.
inline constexpr uint32_t kLargestHelloPayload = 65'312;

enum class NegotiationFrameError : uint8_t {
    FrameTooShort,
    BadMagic,
    UnsupportedVersion,
    UnknownKind,
    WrongEndpoint,
    BadTarget,
    TargetMismatch,
    BadAtomicOffer,
    AtomicOfferMismatch,
    BadLimits,
    ZeroRejectReason,
    ZeroDecisionId,
    NonceMismatch,
    NonCanonical,
    AcceptMismatch,
    TranscriptState,
    DecisionIdMismatch,
    RequiredFeatureUnsupported,
    PayloadTooLarge,
    FieldOverflow,
    AllocationFailed,
    BufferTooSmall,
};

[[nodiscard]] std::string message(NegotiationFrameError error);

/// What this machine can do with atomic words in shared memory.
struct LocalAtomicCapabilities {
    uint64_t atomic32_width = 4;
    uint64_t atomic64_width = 8;
    uint64_t page_size = 0;
    uint64_t cache_line_size = 0;
    bool atomic32_supported = true;
    bool atomic64_supported = true;
};

struct AtomicOffer {
    uint32_t page_size = 0;
    uint32_t cache_line_size = 0;
    uint16_t atomic32_width = 0;
    uint16_t atomic64_width = 0;
    bool atomic32_supported = false;
    bool atomic64_supported = false;

    bool operator==(const AtomicOffer&) const = default;
    [[nodiscard]] static base::Result<AtomicOffer, NegotiationFrameError> from_local(
        const LocalAtomicCapabilities& local);
};

/// The machine both processes run on. Platform codes: 1 Linux, 2 macOS, 3 Windows; architecture codes: 1 x86-64,
/// 2 64-bit Arm.
struct TargetDescriptor {
    uint16_t platform = 0;
    uint16_t architecture = 0;
    uint8_t word_bits = 0;
    uint8_t byte_order = 0;

    bool operator==(const TargetDescriptor&) const = default;
    /// The target of this build.
    [[nodiscard]] static TargetDescriptor local();
};

struct HelloFrame {
    std::vector<uint8_t> application_payload;
    AtomicOffer atomics;
    SessionNonce session_nonce{};
    FeatureWords supported_features{};
    FeatureWords required_features{};
    SessionLimits limits;
    TargetDescriptor target;
    Endpoint endpoint = Endpoint::Coordinator;

    bool operator==(const HelloFrame&) const = default;
    [[nodiscard]] base::Result<void, NegotiationFrameError> validate() const;
};

struct AcceptFrame {
    SessionNonce session_nonce{};
    TranscriptDigest digest{};
    FeatureWords accepted_features{};
    SessionLimits limits;
    DecisionId decision_id{};
    AtomicOffer atomics;
    TargetDescriptor target;
    Endpoint endpoint = Endpoint::Coordinator;

    bool operator==(const AcceptFrame&) const = default;
    [[nodiscard]] base::Result<void, NegotiationFrameError> validate() const;
};

struct RejectFrame {
    uint32_t reason = 0;
    SessionNonce session_nonce{};
    DecisionId decision_id{};
    Endpoint endpoint = Endpoint::Coordinator;
    bool operator==(const RejectFrame&) const = default;
};

using NegotiationFrame = std::variant<HelloFrame, AcceptFrame, RejectFrame>;

/// The length of `frame` on the wire.
[[nodiscard]] size_t encoded_length(const NegotiationFrame& frame);
/// Validates `frame` and writes it into the first bytes of `out`; the number of bytes written.
[[nodiscard]] base::Result<size_t, NegotiationFrameError> encode_into(const NegotiationFrame& frame,
                                                                      std::span<uint8_t> out);
/// Decodes one whole frame that `expected` sent under `expected_nonce`; a HELLO owns a copy of its payload.
[[nodiscard]] base::Result<NegotiationFrame, NegotiationFrameError> decode_frame(std::span<const uint8_t> bytes,
                                                                                 Endpoint expected,
                                                                                 const SessionNonce& expected_nonce,
                                                                                 uint32_t largest_payload);

/// Feeds one HELLO's fields into a running digest, without building a serialised copy.
void hash_hello(base::Sha256& digest, const HelloFrame& hello);
[[nodiscard]] TranscriptDigest canonical_hello_digest(const HelloFrame& coordinator, const HelloFrame& receiver);

struct HelloPair {
    HelloFrame coordinator;
    HelloFrame receiver;
};

/// What negotiation fixed, handed to the control layer once both ACCEPTs were checked.
struct AcceptedFacts {
    AtomicOffer atomics;
    SessionNonce session_nonce{};
    FeatureWords accepted_features{};
    SessionLimits limits;
    TranscriptDigest digest{};
    DecisionId decision_id{};
    TargetDescriptor target;
    uint16_t version = 0;
    uint16_t flags = 0;
    bool operator==(const AcceptedFacts&) const = default;
};

class NegotiatedTranscript {
  public:
    /// Acceptance: nothing validated, the coordinator's ACCEPT validated, both validated, or spent.
    static constexpr uint8_t kNothingAccepted = 0;
    static constexpr uint8_t kCoordinatorAccepted = 1;
    static constexpr uint8_t kBothAccepted = 3;
    static constexpr uint8_t kSpent = 255;

    /// Builds the transcript of two HELLOs; keeps the payload of the HELLO `keep` sent.
    [[nodiscard]] static base::Result<NegotiatedTranscript, NegotiationFrameError> from_hellos_with_peer_payload(
        HelloPair hellos, const LocalAtomicCapabilities& local, Endpoint keep);

    [[nodiscard]] base::Result<void, NegotiationFrameError> validate_accept(const AcceptFrame& accept, Endpoint who);
    /// The coordinator's check of the receiver's REJECT after its own ACCEPT: the REJECT's reason.
    [[nodiscard]] base::Result<uint32_t, NegotiationFrameError> validate_reject(const RejectFrame& reject);
    [[nodiscard]] base::Result<AcceptedFacts, NegotiationFrameError> take_accepted_facts();

    /// The ACCEPT this side sends, built from the transcript.
    [[nodiscard]] AcceptFrame accept_frame(const DecisionId& decision_id, Endpoint endpoint) const;
    void spend() { acceptance_ = kSpent; }

    [[nodiscard]] uint8_t acceptance() const { return acceptance_; }
    [[nodiscard]] const SessionNonce& session_nonce() const { return session_nonce_; }
    [[nodiscard]] const SessionLimits& limits() const { return limits_; }
    [[nodiscard]] const FeatureWords& accepted_features() const { return accepted_features_; }
    [[nodiscard]] const AtomicOffer& atomics() const { return atomics_; }
    [[nodiscard]] const TranscriptDigest& digest() const { return digest_; }
    [[nodiscard]] const std::optional<DecisionId>& decision_id() const { return decision_id_; }
    [[nodiscard]] const std::vector<uint8_t>& peer_payload() const { return peer_payload_; }

  private:
    NegotiatedTranscript() = default;
    AtomicOffer atomics_;
    SessionNonce session_nonce_{};
    FeatureWords accepted_features_{};
    SessionLimits limits_;
    TranscriptDigest digest_{};
    TargetDescriptor target_;
    uint16_t version_ = 1;
    uint16_t flags_ = 0;
    std::optional<DecisionId> decision_id_;
    uint8_t acceptance_ = kNothingAccepted;
    std::vector<uint8_t> peer_payload_;
};

}  // namespace tunla::session
