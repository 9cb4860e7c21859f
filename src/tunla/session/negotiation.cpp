/*
 * Encodes, decodes and checks the hello, accept and reject frames, and keeps the transcript that
 * turns a pair of hellos into agreed session facts. The frames share a fixed little-endian header,
 * and a hello alone adds a payload; the encoder and the decoders use the same offsets, so a layout
 * change must reach both. `from_hellos_with_peer_payload` computes the agreed values and a digest
 * over both hellos. The coordinator's accept must then be validated before the receiver's accept
 * or reject, and `take_accepted_facts` hands out the result once. `acceptance_` records this
 * progress, and a frame that is out of order or disagrees spends the transcript.
 */
#include "tunla/session/negotiation.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "tunla/core/bytes.h"

namespace tunla::session {

namespace {

using E = NegotiationFrameError;
using tunla_core::all_zero;
using tunla_core::load_le;
using tunla_core::store_le;

constexpr std::array<uint8_t, 8> kMagic = {'T', 'N', 'L', 'X', 'H', 'E', 'L', '1'};
constexpr uint16_t kVersion = 1;
constexpr uint16_t kFlags = 0;
constexpr uint16_t kHelloKind = 1;
constexpr uint16_t kAcceptKind = 2;
constexpr uint16_t kRejectKind = 3;
// Ceiling for a hello's payload whatever limits it states: 16,777,216 bytes. It keeps the frame's
// total length well inside its 32-bit field.
constexpr uint32_t kLargestPayloadField = 16 * 1024 * 1024;

/// Separates this transcript's digests from every other use of SHA-256 in the system.
constexpr std::string_view kTranscriptDomain = "tunla-socketpair-hello-transcript-v1";
// The domain is hashed without a length or terminator, and both sides must hash the same bytes.
// The assertion catches a change in its length, though not a change of the same length.
static_assert(kTranscriptDomain.size() == 36);

// Header offsets.
constexpr size_t kKindAt = 12;
// A single byte; the byte after it, at 15, is reserved and must be zero.
constexpr size_t kEndpointAt = 14;
constexpr size_t kHeaderLengthAt = 16;
constexpr size_t kTotalLengthAt = 20;
constexpr size_t kPayloadLengthAt = 24;
constexpr size_t kReasonAt = 28;
constexpr size_t kNonceAt = 32;
constexpr size_t kFeaturesAt = 64;
constexpr size_t kRequiredAt = 80;
// Shares its offset with `kRequiredAt`. Bytes 80 to 95 hold a hello's two required feature words,
// but the 16-byte decision identifier in an accept or a reject.
constexpr size_t kDecisionAt = 80;
constexpr size_t kLimitsAt = 96;
constexpr size_t kAtomicsAt = 144;
constexpr size_t kTargetAt = 160;
// The 32-byte digest follows the target's six bytes directly and ends at 166 + 32 = 198, where the
// reserved tail begins.
constexpr size_t kDigestAt = 166;
constexpr size_t kTrailingZeroAt = 198;

// The codes of a target descriptor's platform, architecture and byte order.
enum class TargetPlatform : uint16_t { Linux = 1, MacOs = 2, Windows = 3 };
enum class TargetArchitecture : uint16_t { X86_64 = 1, Arm64 = 2 };
constexpr uint8_t kLittleEndian = 1;

// Zero is excluded by hand, because 0 passes the bit test.
bool power_of_two(uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

template <class Bytes>
bool is_zero(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// With widths 4 and 8, a 4096-byte page and a 64-byte line, the widest atomic is 8 and the offer
// passes; a line of 4 would fail. The widths are checked even where the support flags are false,
// so an unsupported width must still be a power of two.
bool offer_well_formed(const AtomicOffer& offer) {
    const uint32_t widest = std::max<uint32_t>(offer.atomic32_width, offer.atomic64_width);
    return power_of_two(offer.atomic32_width) && power_of_two(offer.atomic64_width) && power_of_two(offer.page_size) &&
           power_of_two(offer.cache_line_size) && offer.page_size >= widest && offer.cache_line_size >= widest;
}

// Accepts a target that is known, not just the local one; `from_hellos_with_peer_payload` compares
// it with this machine. The platform test is a range, so it relies on the codes having no gaps
// between `Linux` and `Windows`.
bool target_well_formed(const TargetDescriptor& target) {
    const bool platform = target.platform >= static_cast<uint16_t>(TargetPlatform::Linux) &&
                          target.platform <= static_cast<uint16_t>(TargetPlatform::Windows);
    const bool architecture = target.architecture == static_cast<uint16_t>(TargetArchitecture::X86_64) ||
                              target.architecture == static_cast<uint16_t>(TargetArchitecture::Arm64);
    return platform && architecture && target.word_bits == 64 && target.byte_order == kLittleEndian;
}

// Looks for a required bit that is not supported. Required 3 against supported 1 leaves 3 & ~1 =
// 2, and fails.
base::Result<void, E> required_supported(const FeatureWords& required, const FeatureWords& supported) {
    for (size_t word = 0; word < 2; ++word) {
        if ((required[word] & ~supported[word]) != 0) {
            return base::fail(E::RequiredFeatureUnsupported);
        }
    }
    return {};
}

// The bits serve twice: as the wire form of the support flags, and as a mask over the first
// feature word during negotiation. Feature 0 thus depends on 32-bit atomics and feature 1 on
// 64-bit ones, and renumbering the flags would break that link.
uint32_t atomic_flags(const AtomicOffer& offer) {
    return (offer.atomic32_supported ? 1u : 0u) | (offer.atomic64_supported ? 2u : 0u);
}

// Writes the fields that a hello and an accept have in common. The four words fill bytes 64 to 95:
// supported and required features for a hello, accepted features and two zero words for an accept.
// The buffer must already be zeroed, because reserved bytes are skipped here.
void encode_common(std::span<uint8_t> out, const SessionNonce& nonce, const std::array<uint64_t, 4>& words,
                   const SessionLimits& limits, const AtomicOffer& atomics, const TargetDescriptor& target) {
    std::copy(nonce.begin(), nonce.end(), out.begin() + kNonceAt);
    for (size_t i = 0; i < 4; ++i) {
        store_le<uint64_t>(out, kFeaturesAt + 8 * i, words[i]);
    }
    // This field takes two bytes and the next starts at 100. Bytes 98 and 99 stay zero, and the
    // decoders refuse a frame where they are not.
    store_le<uint16_t>(out, kLimitsAt, limits.max_batch_regions);
    store_le<uint32_t>(out, 100, limits.max_active_regions);
    store_le<uint64_t>(out, 104, limits.max_region_bytes);
    store_le<uint64_t>(out, 112, limits.max_batch_bytes);
    store_le<uint64_t>(out, 120, limits.max_active_bytes);
    store_le<uint64_t>(out, 128, limits.max_transactions);
    store_le<uint32_t>(out, 136, limits.max_application_payload_bytes);
    store_le<uint32_t>(out, 140, limits.max_control_payload_bytes);
    store_le<uint32_t>(out, kAtomicsAt, atomic_flags(atomics));
    store_le<uint16_t>(out, 148, atomics.atomic32_width);
    store_le<uint16_t>(out, 150, atomics.atomic64_width);
    store_le<uint32_t>(out, 152, atomics.page_size);
    store_le<uint32_t>(out, 156, atomics.cache_line_size);
    store_le<uint16_t>(out, kTargetAt, target.platform);
    store_le<uint16_t>(out, 162, target.architecture);
    out[164] = target.word_bits;
    out[165] = target.byte_order;
}

// Reads the values without judging them, so callers must run `validate` on the result. The
// initializers follow the order of the struct's members, as the language requires, and not the
// order on the wire.
SessionLimits decode_limits(std::span<const uint8_t> in) {
    return SessionLimits{
        .max_region_bytes = load_le<uint64_t>(in, 104),
        .max_batch_bytes = load_le<uint64_t>(in, 112),
        .max_active_bytes = load_le<uint64_t>(in, 120),
        .max_transactions = load_le<uint64_t>(in, 128),
        .max_active_regions = load_le<uint32_t>(in, 100),
        .max_application_payload_bytes = load_le<uint32_t>(in, 136),
        .max_control_payload_bytes = load_le<uint32_t>(in, 140),
        .max_batch_regions = load_le<uint16_t>(in, kLimitsAt),
    };
}

base::Result<AtomicOffer, E> decode_atomics(std::span<const uint8_t> in) {
    const uint32_t flags = load_le<uint32_t>(in, kAtomicsAt);
    AtomicOffer offer{
        .page_size = load_le<uint32_t>(in, 152),
        .cache_line_size = load_le<uint32_t>(in, 156),
        .atomic32_width = load_le<uint16_t>(in, 148),
        .atomic64_width = load_le<uint16_t>(in, 150),
        .atomic32_supported = (flags & 1) != 0,
        .atomic64_supported = (flags & 2) != 0,
    };
    // Flags above 3 have unknown bits set. They are refused rather than ignored, so a frame cannot
    // carry meaning that this side would miss.
    if (flags > 3 || !offer_well_formed(offer)) {
        return base::fail(E::BadAtomicOffer);
    }
    return offer;
}

base::Result<TargetDescriptor, E> decode_target(std::span<const uint8_t> in) {
    TargetDescriptor target{load_le<uint16_t>(in, kTargetAt), load_le<uint16_t>(in, 162), in[164], in[165]};
    if (!target_well_formed(target)) {
        return base::fail(E::BadTarget);
    }
    return target;
}

// Does not check bounds. `decode_frame` has made sure that the whole header is present, and the
// furthest read, the digest, ends at 198.
template <size_t N>
std::array<uint8_t, N> read_bytes(std::span<const uint8_t> in, size_t at) {
    std::array<uint8_t, N> out{};
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
    return out;
}

FeatureWords read_words(std::span<const uint8_t> in, size_t at) {
    return {load_le<uint64_t>(in, at), load_le<uint64_t>(in, at + 8)};
}

// Takes the whole frame, not just the payload. `decode_frame` has already matched `payload_length`
// to the frame's size, which is why the copy below may run to the end of the input.
base::Result<HelloFrame, E> decode_hello(std::span<const uint8_t> in, uint32_t payload_length,
                                         uint32_t largest_payload) {
    // The reason and digest fields belong to other kinds of frame. Requiring zeros keeps a second
    // encoding of the same hello from being accepted.
    if (load_le<uint32_t>(in, kReasonAt) != 0 || !all_zero(in, kDigestAt, kTrailingZeroAt - kDigestAt)) {
        return base::fail(E::NonCanonical);
    }
    // Both ceilings, the fixed one and the caller's, are applied before memory is reserved for the
    // peer's payload.
    if (payload_length > kLargestPayloadField || payload_length > largest_payload) {
        return base::fail(E::PayloadTooLarge);
    }
    HelloFrame hello;
    hello.supported_features = read_words(in, kFeaturesAt);
    hello.required_features = read_words(in, kRequiredAt);
    TRY(required_supported(hello.required_features, hello.supported_features));
    if (load_le<uint16_t>(in, 98) != 0) {
        return base::fail(E::NonCanonical);
    }
    hello.limits = decode_limits(in);
    if (!hello.limits.validate()) {
        return base::fail(E::BadLimits);
    }
    hello.atomics = TRY(decode_atomics(in));
    hello.target = TRY(decode_target(in));
    // The payload must also fit the limit that the same hello states, so the sender is held to its
    // own offer.
    if (payload_length > hello.limits.max_application_payload_bytes) {
        return base::fail(E::PayloadTooLarge);
    }
    // Reserving first turns a lack of memory into an ordinary error. The `assign` that follows
    // fits the reserved capacity and needs no further allocation.
    try {
        hello.application_payload.reserve(payload_length);
    } catch (const std::bad_alloc&) {
        return base::fail(E::AllocationFailed);
    }
    hello.application_payload.assign(in.begin() + kNegotiationHeaderBytes, in.end());
    hello.session_nonce = read_bytes<32>(in, kNonceAt);
    // The cast gives a valid enumerator, because `decode_frame` has compared this byte with the
    // two known endpoints.
    hello.endpoint = static_cast<Endpoint>(in[kEndpointAt]);
    // Runs the same check that `encode_into` applies before sending, so both directions hold a
    // hello to the same rules.
    TRY(hello.validate());
    return hello;
}

// Checks the form of an acceptance. Whether its values match what was negotiated is decided later
// by `validate_accept`, which has the transcript.
base::Result<AcceptFrame, E> decode_accept(std::span<const uint8_t> in, uint32_t payload_length) {
    if (payload_length != 0 || load_le<uint32_t>(in, kReasonAt) != 0 || load_le<uint16_t>(in, 98) != 0) {
        return base::fail(E::NonCanonical);
    }
    AcceptFrame accept;
    accept.limits = decode_limits(in);
    if (!accept.limits.validate()) {
        return base::fail(E::BadLimits);
    }
    accept.atomics = TRY(decode_atomics(in));
    accept.target = TRY(decode_target(in));
    accept.decision_id = read_bytes<16>(in, kDecisionAt);
    // Checked here because `AcceptFrame::validate` does not look at the identifier. A sender must
    // therefore choose one that is not zero.
    if (is_zero(accept.decision_id)) {
        return base::fail(E::ZeroDecisionId);
    }
    accept.session_nonce = read_bytes<32>(in, kNonceAt);
    accept.accepted_features = read_words(in, kFeaturesAt);
    accept.digest = read_bytes<32>(in, kDigestAt);
    accept.endpoint = static_cast<Endpoint>(in[kEndpointAt]);
    TRY(accept.validate());
    return accept;
}

base::Result<RejectFrame, E> decode_reject(std::span<const uint8_t> in, uint32_t payload_length) {
    // A reject carries no features, limits, atomics, target or digest, so bytes 64 to 79 and 96 to
    // 197 must be zero. The gap from 80 to 95 is left out of the test because it holds the
    // decision identifier.
    if (payload_length != 0 || !all_zero(in, kFeaturesAt, 16) ||
        !all_zero(in, kLimitsAt, kTrailingZeroAt - kLimitsAt)) {
        return base::fail(E::NonCanonical);
    }
    RejectFrame reject;
    reject.reason = load_le<uint32_t>(in, kReasonAt);
    if (reject.reason == 0) {
        return base::fail(E::ZeroRejectReason);
    }
    reject.decision_id = read_bytes<16>(in, kDecisionAt);
    if (is_zero(reject.decision_id)) {
        return base::fail(E::ZeroDecisionId);
    }
    reject.session_nonce = read_bytes<32>(in, kNonceAt);
    reject.endpoint = static_cast<Endpoint>(in[kEndpointAt]);
    return reject;
}

// Feeds the value's bytes as they lie in memory, which on a little-endian target is the same order
// as on the wire. Callers name `T` explicitly, since its size decides how many bytes enter the
// digest.
template <class T>
void absorb(base::Sha256& digest, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    digest.update(std::span<const uint8_t>(bytes, sizeof(T)));
}

}  // namespace

std::string message(NegotiationFrameError error) {
    switch (error) {
        case E::FrameTooShort:
            // The size is a literal here, apart from `kNegotiationHeaderBytes`, so the two must be
            // changed together.
            return "A negotiation frame is shorter than its 224-byte header.";
        case E::BadMagic:
            return "A negotiation frame does not start with its magic.";
        case E::UnsupportedVersion:
            return "A negotiation frame has an unsupported version or flags.";
        case E::UnknownKind:
            return "A negotiation frame is of an unknown kind.";
        case E::WrongEndpoint:
            return "A negotiation frame comes from the wrong side of the session.";
        case E::BadTarget:
            return "A negotiation frame names an unknown platform or architecture.";
        case E::TargetMismatch:
            return "The peer runs on another platform or architecture.";
        case E::BadAtomicOffer:
            return "A negotiation frame's atomic offer is not well formed.";
        case E::AtomicOfferMismatch:
            return "The peer's page size, cache line or atomic widths differ from this side's.";
        case E::BadLimits:
            return "A negotiation frame's limits are zero, too large or cannot be negotiated.";
        case E::ZeroRejectReason:
            return "A rejection gives no reason.";
        case E::ZeroDecisionId:
            return "A decision frame carries no decision identifier.";
        case E::NonceMismatch:
            return "A negotiation frame belongs to another session.";
        case E::NonCanonical:
            return "A negotiation frame has reserved bytes set or inconsistent lengths.";
        case E::AcceptMismatch:
            return "An acceptance or rejection disagrees with the negotiated transcript.";
        case E::TranscriptState:
            return "An acceptance or rejection came out of order.";
        case E::DecisionIdMismatch:
            return "An acceptance or rejection answers another decision.";
        case E::RequiredFeatureUnsupported:
            return "A required session feature is not supported by both sides.";
        case E::PayloadTooLarge:
            return "A hello's application payload is too large.";
        case E::FieldOverflow:
            return "A value does not fit its field in a negotiation frame.";
        case E::AllocationFailed:
            return "There was not enough memory for a hello's payload.";
        case E::BufferTooSmall:
            return "The buffer is too small for the negotiation frame.";
    }
    return "The session negotiation failed.";
}

base::Result<AtomicOffer, NegotiationFrameError> AtomicOffer::from_local(const LocalAtomicCapabilities& local) {
    // The ranges are checked before the narrowing casts. A page size of 2^32 + 4096 would
    // otherwise be cut to 4096 and look well formed.
    if (local.atomic32_width >= (uint64_t{1} << 16) || local.atomic64_width >= (uint64_t{1} << 16) ||
        local.page_size >= (uint64_t{1} << 32) || local.cache_line_size >= (uint64_t{1} << 32)) {
        return base::fail(E::FieldOverflow);
    }
    AtomicOffer offer{
        .page_size = static_cast<uint32_t>(local.page_size),
        .cache_line_size = static_cast<uint32_t>(local.cache_line_size),
        .atomic32_width = static_cast<uint16_t>(local.atomic32_width),
        .atomic64_width = static_cast<uint16_t>(local.atomic64_width),
        .atomic32_supported = local.atomic32_supported,
        .atomic64_supported = local.atomic64_supported,
    };
    if (!offer_well_formed(offer)) {
        return base::fail(E::BadAtomicOffer);
    }
    return offer;
}

// Describes the build's own target, so the result is fixed at compile time and an unsupported
// architecture stops the build.
TargetDescriptor TargetDescriptor::local() {
#if defined(__x86_64__)
    constexpr auto kArchitecture = TargetArchitecture::X86_64;
#elif defined(__aarch64__)
    constexpr auto kArchitecture = TargetArchitecture::Arm64;
#else
#error "shared-memory sessions need a 64-bit x86 or Arm target"
#endif
    return TargetDescriptor{static_cast<uint16_t>(TargetPlatform::Linux), static_cast<uint16_t>(kArchitecture), 64,
                            kLittleEndian};
}

// Runs before a hello is encoded, after it is decoded and again when the transcript is built, so
// it must depend on nothing but the frame itself. An all-zero nonce is reported as
// `NonceMismatch`.
base::Result<void, NegotiationFrameError> HelloFrame::validate() const {
    if (is_zero(session_nonce)) {
        return base::fail(E::NonceMismatch);
    }
    TRY(required_supported(required_features, supported_features));
    if (!limits.validate()) {
        return base::fail(E::BadLimits);
    }
    if (!offer_well_formed(atomics)) {
        return base::fail(E::BadAtomicOffer);
    }
    if (!target_well_formed(target)) {
        return base::fail(E::BadTarget);
    }
    // Kept apart from the limit test so that the error tells the cause: 4 GiB does not fit the
    // 32-bit length field and is `FieldOverflow`, while 20 MiB fits the field but is
    // `PayloadTooLarge`.
    if (application_payload.size() >= (uint64_t{1} << 32)) {
        return base::fail(E::FieldOverflow);
    }
    if (application_payload.size() > kLargestPayloadField ||
        application_payload.size() > limits.max_application_payload_bytes) {
        return base::fail(E::PayloadTooLarge);
    }
    return {};
}

// Checks the form alone. It compares nothing with the transcript and does not test the decision
// identifier.
base::Result<void, NegotiationFrameError> AcceptFrame::validate() const {
    if (is_zero(session_nonce)) {
        return base::fail(E::NonceMismatch);
    }
    if (is_zero(digest)) {
        return base::fail(E::AcceptMismatch);
    }
    if (!limits.validate()) {
        return base::fail(E::BadLimits);
    }
    if (!offer_well_formed(atomics)) {
        return base::fail(E::BadAtomicOffer);
    }
    if (!target_well_formed(target)) {
        return base::fail(E::BadTarget);
    }
    return {};
}

// Does no validation, so a caller can size its buffer first and leave the refusal of a bad frame
// to `encode_into`.
size_t encoded_length(const NegotiationFrame& frame) {
    if (const auto* hello = std::get_if<HelloFrame>(&frame)) {
        return kNegotiationHeaderBytes + hello->application_payload.size();
    }
    return kNegotiationHeaderBytes;
}

// Validates the frame and the buffer size before the first write, so a failure leaves `out`
// unchanged. The buffer may be larger than the frame; bytes past the returned length are not
// touched.
base::Result<size_t, NegotiationFrameError> encode_into(const NegotiationFrame& frame, std::span<uint8_t> out) {
    uint16_t kind = 0;
    if (const auto* hello = std::get_if<HelloFrame>(&frame)) {
        TRY(hello->validate());
        kind = kHelloKind;
    } else if (const auto* accept = std::get_if<AcceptFrame>(&frame)) {
        TRY(accept->validate());
        kind = kAcceptKind;
    } else {
        // The nonce is the one field of a reject checked here. The caller must supply a nonzero
        // reason and decision identifier, because `decode_reject` refuses zeros in either.
        if (is_zero(std::get<RejectFrame>(frame).session_nonce)) {
            return base::fail(E::NonceMismatch);
        }
        kind = kRejectKind;
    }
    const size_t length = encoded_length(frame);
    if (out.size() < length) {
        return base::fail(E::BufferTooSmall);
    }
    // Clears reserved bytes and the fields this kind of frame does not use. The decoders demand
    // zeros there, so a reused buffer would otherwise yield a frame that the peer refuses.
    std::fill_n(out.begin(), length, uint8_t{0});
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    store_le<uint16_t>(out, 8, kVersion);
    store_le<uint16_t>(out, 10, kFlags);
    store_le<uint16_t>(out, kKindAt, kind);
    store_le<uint32_t>(out, kHeaderLengthAt, kNegotiationHeaderBytes);
    // The casts lose nothing, as validation caps the payload at 16 MiB. A hello with a 100-byte
    // payload gets the header size plus 100 here and 100 in the payload field.
    store_le<uint32_t>(out, kTotalLengthAt, static_cast<uint32_t>(length));
    store_le<uint32_t>(out, kPayloadLengthAt, static_cast<uint32_t>(length - kNegotiationHeaderBytes));
    if (const auto* hello = std::get_if<HelloFrame>(&frame)) {
        out[kEndpointAt] = static_cast<uint8_t>(hello->endpoint);
        const auto& s = hello->supported_features;
        const auto& r = hello->required_features;
        encode_common(out, hello->session_nonce, {s[0], s[1], r[0], r[1]}, hello->limits, hello->atomics,
                      hello->target);
        std::copy(hello->application_payload.begin(), hello->application_payload.end(),
                  out.begin() + kNegotiationHeaderBytes);
    } else if (const auto* accept = std::get_if<AcceptFrame>(&frame)) {
        out[kEndpointAt] = static_cast<uint8_t>(accept->endpoint);
        const auto& a = accept->accepted_features;
        encode_common(out, accept->session_nonce, {a[0], a[1], 0, 0}, accept->limits, accept->atomics, accept->target);
        // Must come after `encode_common`, which writes zero words over bytes 80 to 95, where the
        // identifier belongs.
        std::copy(accept->decision_id.begin(), accept->decision_id.end(), out.begin() + kDecisionAt);
        std::copy(accept->digest.begin(), accept->digest.end(), out.begin() + kDigestAt);
    } else {
        const auto& reject = std::get<RejectFrame>(frame);
        // The limits, atomics and target are not written for a reject and keep the zeros from the
        // fill above.
        out[kEndpointAt] = static_cast<uint8_t>(reject.endpoint);
        store_le<uint32_t>(out, kReasonAt, reject.reason);
        std::copy(reject.session_nonce.begin(), reject.session_nonce.end(), out.begin() + kNonceAt);
        std::copy(reject.decision_id.begin(), reject.decision_id.end(), out.begin() + kDecisionAt);
    }
    return length;
}

// Checks what the kinds of frame have in common, then passes the frame to the decoder for its
// kind. Those decoders rely on the header being complete, the endpoint known and the lengths
// consistent, so these tests must stay ahead of the switch.
base::Result<NegotiationFrame, NegotiationFrameError> decode_frame(std::span<const uint8_t> in, Endpoint expected,
                                                                   const SessionNonce& expected_nonce,
                                                                   uint32_t largest_payload) {
    // Comes first, because the reads below use fixed offsets into the header.
    if (in.size() < kNegotiationHeaderBytes) {
        return base::fail(E::FrameTooShort);
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), in.begin())) {
        return base::fail(E::BadMagic);
    }
    if (load_le<uint16_t>(in, 8) != kVersion || load_le<uint16_t>(in, 10) != kFlags) {
        return base::fail(E::UnsupportedVersion);
    }
    const uint8_t endpoint = in[kEndpointAt];
    // The raw byte is compared before it is ever cast to `Endpoint`. A known endpoint is still
    // refused when it is not the side the caller expects, such as a frame of one's own coming
    // back.
    const bool known =
        endpoint == static_cast<uint8_t>(Endpoint::Coordinator) || endpoint == static_cast<uint8_t>(Endpoint::Receiver);
    if (!known || endpoint != static_cast<uint8_t>(expected)) {
        return base::fail(E::WrongEndpoint);
    }
    if (in[15] != 0 || load_le<uint32_t>(in, kHeaderLengthAt) != kNegotiationHeaderBytes ||
        !all_zero(in, kTrailingZeroAt, kNegotiationHeaderBytes - kTrailingZeroAt)) {
        return base::fail(E::NonCanonical);
    }
    const uint32_t payload_length = load_le<uint32_t>(in, kPayloadLengthAt);
    const uint64_t total = load_le<uint32_t>(in, kTotalLengthAt);
    // The sum is made in 64 bits so that it cannot wrap. With a 224-byte header, a payload length
    // of 4,294,967,072 would add up to 0 in 32 bits. The total must also equal the bytes received,
    // so neither a cut frame nor trailing data passes.
    if (total != uint64_t{payload_length} + kNegotiationHeaderBytes || total != in.size()) {
        return base::fail(E::NonCanonical);
    }
    const auto nonce = read_bytes<32>(in, kNonceAt);
    // A zero nonce is refused on its own, so it cannot match even if the expected nonce were zero.
    if (is_zero(nonce) || nonce != expected_nonce) {
        return base::fail(E::NonceMismatch);
    }
    switch (load_le<uint16_t>(in, kKindAt)) {
        case kHelloKind:
            return NegotiationFrame(TRY(decode_hello(in, payload_length, largest_payload)));
        case kAcceptKind:
            return NegotiationFrame(TRY(decode_accept(in, payload_length)));
        case kRejectKind:
            return NegotiationFrame(TRY(decode_reject(in, payload_length)));
        default:
            return base::fail(E::UnknownKind);
    }
}

// Hashes the fields at fixed widths and in a fixed order, without the header's lengths or reserved
// bytes. Both sides must feed identical bytes, so changing a width or the order here changes the
// digest and makes peers disagree.
void hash_hello(base::Sha256& digest, const HelloFrame& hello) {
    digest.update(std::span<const uint8_t>(kMagic));
    absorb<uint16_t>(digest, kVersion);
    absorb<uint16_t>(digest, kFlags);
    absorb<uint16_t>(digest, kHelloKind);
    absorb<uint8_t>(digest, static_cast<uint8_t>(hello.endpoint));
    digest.update(std::span<const uint8_t>(hello.session_nonce));
    for (uint64_t word : hello.supported_features) {
        absorb<uint64_t>(digest, word);
    }
    for (uint64_t word : hello.required_features) {
        absorb<uint64_t>(digest, word);
    }
    const SessionLimits& l = hello.limits;
    absorb<uint16_t>(digest, l.max_batch_regions);
    absorb<uint32_t>(digest, l.max_active_regions);
    absorb<uint64_t>(digest, l.max_region_bytes);
    absorb<uint64_t>(digest, l.max_batch_bytes);
    absorb<uint64_t>(digest, l.max_active_bytes);
    absorb<uint64_t>(digest, l.max_transactions);
    absorb<uint32_t>(digest, l.max_application_payload_bytes);
    absorb<uint32_t>(digest, l.max_control_payload_bytes);
    absorb<uint32_t>(digest, atomic_flags(hello.atomics));
    absorb<uint16_t>(digest, hello.atomics.atomic32_width);
    absorb<uint16_t>(digest, hello.atomics.atomic64_width);
    absorb<uint32_t>(digest, hello.atomics.page_size);
    absorb<uint32_t>(digest, hello.atomics.cache_line_size);
    absorb<uint16_t>(digest, hello.target.platform);
    absorb<uint16_t>(digest, hello.target.architecture);
    absorb<uint8_t>(digest, hello.target.word_bits);
    absorb<uint8_t>(digest, hello.target.byte_order);
    // The length goes in ahead of the payload, so that payload bytes cannot be confused with the
    // start of the next hello in the same digest.
    absorb<uint32_t>(digest, static_cast<uint32_t>(hello.application_payload.size()));
    digest.update(std::span<const uint8_t>(hello.application_payload));
}

// The order is by role, not by who is computing: the coordinator's hello goes first on both sides.
// Swapping the arguments gives another digest, and the peer's accept would then be refused.
TranscriptDigest canonical_hello_digest(const HelloFrame& coordinator, const HelloFrame& receiver) {
    base::Sha256 digest;
    digest.update(kTranscriptDomain);
    hash_hello(digest, coordinator);
    hash_hello(digest, receiver);
    return digest.finish();
}

// Computes the agreement from the two hellos and the local capabilities, so that two sides with
// equal inputs reach equal transcripts without another exchange. `keep` selects whose application
// payload the transcript retains; the other is discarded with the pair.
base::Result<NegotiatedTranscript, NegotiationFrameError> NegotiatedTranscript::from_hellos_with_peer_payload(
    HelloPair hellos, const LocalAtomicCapabilities& local, Endpoint keep) {
    const HelloFrame& c = hellos.coordinator;
    const HelloFrame& r = hellos.receiver;
    TRY(c.validate());
    TRY(r.validate());
    if (c.endpoint != Endpoint::Coordinator || r.endpoint != Endpoint::Receiver) {
        return base::fail(E::WrongEndpoint);
    }
    if (c.session_nonce != r.session_nonce) {
        return base::fail(E::NonceMismatch);
    }
    const TargetDescriptor target = TargetDescriptor::local();
    // Both hellos are compared with the local target, this side's own included, and nothing short
    // of equality will do.
    if (c.target != target || r.target != target) {
        return base::fail(E::TargetMismatch);
    }
    const AtomicOffer mine = TRY(AtomicOffer::from_local(local));
    for (const AtomicOffer* theirs : {&c.atomics, &r.atomics}) {
        // Sizes and widths must be identical, as there is no smaller value to settle on. The
        // support flags are left out of this test because they are combined below.
        if (theirs->page_size != mine.page_size || theirs->cache_line_size != mine.cache_line_size ||
            theirs->atomic32_width != mine.atomic32_width || theirs->atomic64_width != mine.atomic64_width) {
            return base::fail(E::AtomicOfferMismatch);
        }
    }
    // An atomic width counts as supported when the local capabilities and both hellos say so; one
    // refusal among the three switches it off.
    AtomicOffer negotiated = mine;
    negotiated.atomic32_supported =
        mine.atomic32_supported && c.atomics.atomic32_supported && r.atomics.atomic32_supported;
    negotiated.atomic64_supported =
        mine.atomic64_supported && c.atomics.atomic64_supported && r.atomics.atomic64_supported;
    // If both sides support features 0 and 1 but the receiver lacks 64-bit atomics, the result is
    // 3 & 3 & 1 = 1. A side that requires feature 1 then leaves 2 & ~1 = 2, and the negotiation
    // fails. The second word is accepted as 0, so requiring a bit in it cannot succeed.
    const FeatureWords accepted = {c.supported_features[0] & r.supported_features[0] & atomic_flags(negotiated), 0};
    if (c.required_features[1] != 0 || r.required_features[1] != 0 ||
        ((c.required_features[0] | r.required_features[0]) & ~accepted[0]) != 0) {
        return base::fail(E::RequiredFeatureUnsupported);
    }
    auto limits = c.limits.negotiate(r.limits);
    if (!limits) {
        return base::fail(E::BadLimits);
    }
    NegotiatedTranscript transcript;
    transcript.atomics_ = negotiated;
    transcript.session_nonce_ = c.session_nonce;
    transcript.accepted_features_ = accepted;
    transcript.limits_ = *limits;
    transcript.digest_ = canonical_hello_digest(c, r);
    transcript.target_ = target;
    // Must stay after the digest: `c` and `r` refer into `hellos`, and moving a payload earlier
    // would leave it out of the hash.
    transcript.peer_payload_ = std::move(keep == Endpoint::Coordinator ? hellos.coordinator.application_payload
                                                                       : hellos.receiver.application_payload);
    return transcript;
}

// Takes the coordinator's acceptance first and the receiver's second, recording one bit for each
// in `acceptance_`. The first fixes the decision identifier that the second must repeat.
base::Result<void, NegotiationFrameError> NegotiatedTranscript::validate_accept(const AcceptFrame& accept,
                                                                                Endpoint who) {
    const uint8_t bit = static_cast<uint8_t>(who);
    if (version_ != kVersion || flags_ != kFlags) {
        return base::fail(E::UnsupportedVersion);
    }
    // Refuses a receiver that answers before the coordinator, a repeated acceptance from the same
    // side, and anything after the transcript is spent. Such a frame also spends the transcript,
    // so a correct frame afterwards cannot revive it.
    if (acceptance_ == kSpent || (who == Endpoint::Receiver && acceptance_ != kCoordinatorAccepted) ||
        (acceptance_ & bit) != 0) {
        acceptance_ = kSpent;
        return base::fail(E::TranscriptState);
    }
    // For the coordinator the identifier is taken from the frame itself, since this is where it is
    // learned. The receiver's is compared with the recorded one first, which gives a mismatch its
    // own error.
    DecisionId expected = accept.decision_id;
    if (who == Endpoint::Receiver) {
        if (!decision_id_) {
            return base::fail(E::TranscriptState);
        }
        if (*decision_id_ != accept.decision_id) {
            acceptance_ = kSpent;
            return base::fail(E::DecisionIdMismatch);
        }
        expected = *decision_id_;
    }
    // Builds the acceptance this transcript calls for and compares whole frames, so the nonce,
    // digest, features, limits, atomics, target and endpoint must all agree.
    if (accept != accept_frame(expected, who)) {
        acceptance_ = kSpent;
        return base::fail(E::AcceptMismatch);
    }
    // Recorded after the comparison has passed, so a refused frame leaves no identifier behind.
    if (who == Endpoint::Coordinator) {
        decision_id_ = accept.decision_id;
    }
    acceptance_ |= bit;
    return {};
}

base::Result<uint32_t, NegotiationFrameError> NegotiatedTranscript::validate_reject(const RejectFrame& reject) {
    // The transcript is spent before the checks, so a rejection ends it whether or not the frame
    // proves valid. The earlier state is kept to test the order: a reject counts after the
    // coordinator's acceptance and before the receiver's.
    const uint8_t before = acceptance_;
    acceptance_ = kSpent;
    if (before != kCoordinatorAccepted) {
        return base::fail(E::TranscriptState);
    }
    if (is_zero(reject.session_nonce)) {
        return base::fail(E::NonceMismatch);
    }
    // The receiver alone may reject, and its frame must name this session. On success the caller
    // gets the reason code as the peer sent it.
    if (reject.endpoint != Endpoint::Receiver || reject.session_nonce != session_nonce_) {
        return base::fail(E::AcceptMismatch);
    }
    if (!decision_id_) {
        return base::fail(E::TranscriptState);
    }
    if (*decision_id_ != reject.decision_id) {
        return base::fail(E::DecisionIdMismatch);
    }
    return reject.reason;
}

// Succeeds once, after both acceptances. Asking too early is an error that also spends the
// transcript, so a caller cannot poll this method while waiting for the peer.
base::Result<AcceptedFacts, NegotiationFrameError> NegotiatedTranscript::take_accepted_facts() {
    if (acceptance_ != kBothAccepted || !decision_id_) {
        if (acceptance_ != kBothAccepted) {
            acceptance_ = kSpent;
        }
        return base::fail(E::TranscriptState);
    }
    // Spent before the facts are returned, so a second call finds the wrong state and fails.
    acceptance_ = kSpent;
    return AcceptedFacts{atomics_,      session_nonce_, accepted_features_, limits_, digest_,
                         *decision_id_, target_,        version_,           flags_};
}

// Gives the acceptance that an endpoint should send, and `validate_accept` compares incoming
// frames with the same result. The initializer is positional, so it must follow the order of the
// members in `AcceptFrame`.
AcceptFrame NegotiatedTranscript::accept_frame(const DecisionId& decision_id, Endpoint endpoint) const {
    return AcceptFrame{session_nonce_, digest_, accepted_features_, limits_, decision_id, atomics_, target_, endpoint};
}

}  // namespace tunla::session
