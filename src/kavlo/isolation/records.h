// The "KVRC" frame records of a worker session: a 32-byte header (magic, version, kind, flags, body length,
// generation and per-direction sequence) followed by a small body of a known kind. Every frame travels as one
// control message of kind 0x80000401; a whole frame is at most 288 bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "base/result.h"

namespace kavlo_isolation::records {

inline constexpr std::uint32_t kFrameControlKind = 0x80000401;
inline constexpr std::size_t kHeaderBytes = 32;
inline constexpr std::size_t kLargestBody = 256;
inline constexpr std::size_t kLargestFrame = kHeaderBytes + kLargestBody;
inline constexpr std::uint32_t kMagic = 0x4352564B;  // "KVRC" read as a little-endian word
inline constexpr std::uint16_t kMajor = 1;
inline constexpr std::uint16_t kMinor = 2;
inline constexpr std::uint16_t kRequiredFlag = 1;

struct RecordError {
    enum class Kind : std::uint8_t {
        Truncated,              // needed, actual
        BadMagic,               // the word found
        UnsupportedVersion,     // major, minor
        BodyLengthMismatch,     // kind, expected, actual
        FrameTooLarge,          // body length
        UnknownRequiredRecord,  // kind
        UnknownFlags,           // flags
        EncodeBufferTooSmall,   // needed, actual
        ZeroGeneration,
        GenerationMismatch,  // expected, actual
        SequenceGap,         // expected, actual
        SequenceWrap,
        ChannelPoisoned,
        InvalidDiscriminant,  // field, value
        UnknownBits,          // field, value
        ZeroValue,            // field
        NonFinite,            // field
        OutOfRange,           // field, value, maximum
        ReservedNonZero,      // field
        ZeroNonce,
        NotAccepted,         // field, value
        SchemaHashMismatch,  // ours, theirs
        IdentityMismatch,    // field
        NonceMismatch,
        CapacityMismatch,      // field
        DuplicateRegionOffer,  // role
        IncompleteRegionSet,   // missing mask
        OfferLayoutMismatch,   // field
    };
    Kind kind = Kind::ZeroGeneration;
    const char* field = "";
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t third = 0;

    static RecordError of(Kind kind, std::uint64_t first = 0, std::uint64_t second = 0, std::uint64_t third = 0) {
        return {kind, "", first, second, third};
    }
    static RecordError named(Kind kind, const char* field, std::uint64_t value = 0, std::uint64_t maximum = 0) {
        return {kind, field, value, maximum, 0};
    }
    friend bool operator==(const RecordError& a, const RecordError& b);
};

/// `Truncated { needed: 32, actual: 31 }`, `ZeroValue("hello.max_frames")`, `SequenceWrap`.
[[nodiscard]] std::string debug_text_of(const RecordError& error);

/// The build, limits and nonce that the application offers and the worker echoes back.
struct HelloBody {
    std::uint64_t schema_hash = 0;
    std::uint64_t abi_revision = 0;
    std::uint64_t build_id = 0;
    std::uint16_t package_major = 0;
    std::uint16_t package_minor = 0;
    std::uint16_t package_patch = 0;
    std::array<std::uint8_t, 20> source_revision{};
    std::uint8_t dirty = 0;
    std::uint8_t pointer_width = 64;
    std::uint8_t os = 0;    // 1 to 3
    std::uint8_t arch = 0;  // 1 or 2
    std::uint64_t feature_hash = 0;
    std::uint32_t sample_formats = 0;  // bit 0: 32-bit, bit 1: 64-bit samples
    std::uint32_t max_frames = 0;
    std::uint32_t max_channels = 0;
    std::uint32_t max_buses = 0;
    std::uint32_t max_events = 0;
    std::uint32_t max_param_points = 0;
    std::uint32_t audio_in_slots = 0;
    std::uint32_t audio_out_slots = 0;
    std::uint32_t command_slots = 0;
    std::uint32_t status_slots = 0;
    std::uint32_t command_payload = 0;
    std::uint32_t status_payload = 0;
    std::uint32_t required_atomics = 1;
    std::array<std::uint8_t, 32> nonce{};
    friend bool operator==(const HelloBody&, const HelloBody&) = default;
};

/// Copies the capacities a hello offers from anything that names them as the hello does: the host's session
/// configuration when it says hello, or the accepted hello when the worker answers it.
template <typename Capacities>
void copy_capacities(const Capacities& from, HelloBody& to) {
    to.max_frames = from.max_frames;
    to.max_channels = from.max_channels;
    to.max_buses = from.max_buses;
    to.max_events = from.max_events;
    to.max_param_points = from.max_param_points;
    to.audio_in_slots = from.audio_in_slots;
    to.audio_out_slots = from.audio_out_slots;
    to.command_slots = from.command_slots;
    to.status_slots = from.status_slots;
    to.command_payload = from.command_payload;
    to.status_payload = from.status_payload;
}

struct Hello {
    HelloBody body;
    friend bool operator==(const Hello&, const Hello&) = default;
};
struct HelloAck {
    HelloBody body;
    friend bool operator==(const HelloAck&, const HelloAck&) = default;
};
struct RegionOffer {
    std::uint32_t role = 0;
    std::uint64_t total_size = 0;
    std::uint32_t slot_count = 0;
    std::uint32_t slot_stride = 0;
    std::uint32_t payload_capacity = 0;
    std::uint32_t sample_format = 0;
    std::uint32_t max_frames = 0;
    std::uint32_t max_channels = 0;
    friend bool operator==(const RegionOffer&, const RegionOffer&) = default;
};
struct RegionReady {
    std::uint32_t role = 0;
    std::uint32_t guard_installed = 1;
    friend bool operator==(const RegionReady&, const RegionReady&) = default;
};
struct Prepare {
    double sample_rate = 0.0;
    std::uint32_t max_block_frames = 0;
    std::uint32_t sample_format = 0;  // 1 32-bit, 2 64-bit samples
    std::uint32_t process_mode = 0;   // 1 offline, 2 realtime
    friend bool operator==(const Prepare&, const Prepare&) = default;
};
struct PrepareAck {
    std::uint32_t accepted = 1;
    std::uint32_t latency_samples = 0;
    std::uint32_t tail_samples = 0;
    friend bool operator==(const PrepareAck&, const PrepareAck&) = default;
};
struct OfflineProcess {
    std::uint32_t parity = 0;  // 1 for a lap whose index is even
    std::uint32_t frame_count = 0;
    friend bool operator==(const OfflineProcess&, const OfflineProcess&) = default;
};
struct RealtimeStart {
    friend bool operator==(const RealtimeStart&, const RealtimeStart&) = default;
};
struct RealtimeStop {
    friend bool operator==(const RealtimeStop&, const RealtimeStop&) = default;
};
struct Shutdown {
    friend bool operator==(const Shutdown&, const Shutdown&) = default;
};
/// What went wrong, as a `Fault` record reports it.
namespace fault_code {
inline constexpr std::uint32_t kFailed = 1;           // a step failed, or the peer broke the protocol
inline constexpr std::uint32_t kMalformedRecord = 2;  // a record or a lap's payload did not decode
inline constexpr std::uint32_t kPluginFailed = 3;     // the plug-in failed while it rendered
inline constexpr std::uint32_t kAbandoned = 4;        // the host gave the worker up: out of time, or no longer needed
inline constexpr std::uint32_t kLargest = 5;          // the largest code a record may carry
}  // namespace fault_code

/// Where in a session's life a `Fault` record's failure arose.
namespace fault_operation {
inline constexpr std::uint32_t kHello = 1;
inline constexpr std::uint32_t kAssembly = 2;  // the control records and regions that build the data plane
inline constexpr std::uint32_t kPrepare = 3;
inline constexpr std::uint32_t kProcess = 4;      // a lap: publishing, reading and rendering it
inline constexpr std::uint32_t kAcknowledge = 5;  // acknowledging a lap's slot
inline constexpr std::uint32_t kLargest = 7;      // the largest operation a record may carry
}  // namespace fault_operation

/// What either side tells the other before it abandons a session.
struct FaultBody {
    std::uint32_t fault_code = fault_code::kFailed;
    std::uint32_t operation = fault_operation::kHello;
    std::uint64_t detail = 0;
    std::uint64_t platform_error = 0;
    friend bool operator==(const FaultBody&, const FaultBody&) = default;
};
struct Marker {
    std::uint64_t value = 0;
    friend bool operator==(const Marker&, const Marker&) = default;
};

/// The record bodies in wire order: a body's kind is its position plus 1.
using RecordBody = std::variant<Hello, HelloAck, RegionOffer, RegionReady, Prepare, PrepareAck, OfflineProcess,
                                RealtimeStart, RealtimeStop, Shutdown, FaultBody, Marker>;

inline constexpr std::array<std::uint32_t, 12> kBodyLengths = {148, 148, 36, 8, 20, 12, 8, 0, 0, 0, 24, 8};

static_assert(kBodyLengths.size() == std::variant_size_v<RecordBody>, "one body length per record kind");
static_assert(kLargestFrame == 288);
static_assert(*std::max_element(kBodyLengths.begin(), kBodyLengths.end()) <= kLargestBody);

[[nodiscard]] constexpr std::uint16_t kind_of(const RecordBody& body) {
    return static_cast<std::uint16_t>(body.index() + 1);
}

/// The wire kind of the body `B`, as `kind_of` gives it.
template <class B>
inline constexpr std::uint16_t kRecordKind = kind_of(RecordBody(std::in_place_type<B>));

/// The sample formats of a session, as hellos, offers and prepares carry them.
inline constexpr std::uint32_t kSamples32 = 1;
inline constexpr std::uint32_t kSamples64 = 2;

/// The process modes a prepare asks for.
inline constexpr std::uint32_t kOfflineProcessMode = 1;
inline constexpr std::uint32_t kRealtimeProcessMode = 2;

/// `FaultBody { fault_code: 1, operation: 4, detail: 0, platform_error: 0 }`.
[[nodiscard]] std::string debug_text_of(const FaultBody& fault);

struct FrameHeader {
    std::uint64_t generation = 0;
    std::uint64_t sequence = 0;
    std::uint16_t flags = 0;
};

struct DecodedFrame {
    RecordBody body;
    std::uint64_t generation = 0;
    std::uint64_t sequence = 0;
    std::uint32_t body_len = 0;
    std::uint16_t kind = 0;
    std::uint16_t flags = 0;
    std::size_t total_length = 0;
};

/// An unknown kind without the required flag: skipped, not refused.
struct SkippedRecord {
    std::uint16_t kind = 0;
    std::size_t total_length = 0;
};

using FrameDecoding = std::variant<DecodedFrame, SkippedRecord>;

/// Writes header and body into `buffer` (at least 288 bytes); gives the frame length.
std::size_t encode_frame(const FrameHeader& header, const RecordBody& body,
                         std::span<std::uint8_t, kLargestFrame> buffer);

[[nodiscard]] base::Result<FrameDecoding, RecordError> decode_frame(std::span<const std::uint8_t> bytes);

/// The body of a known kind (1 to 12) from exactly its body bytes.
[[nodiscard]] base::Result<RecordBody, RecordError> decode_body(std::uint16_t kind, std::span<const std::uint8_t> body);

[[nodiscard]] base::Result<HelloBody, RecordError> decode_hello(std::span<const std::uint8_t> body);

/// Compares a received offer with the geometry this side computed itself: role, total size, slot count, stride,
/// payload, in that order.
[[nodiscard]] base::Result<void, RecordError> check_offer(const RegionOffer& offer, const RegionOffer& expected);

}  // namespace kavlo_isolation::records
