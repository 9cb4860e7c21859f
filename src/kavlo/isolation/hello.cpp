/*
 * Builds the identity that host and worker compare, judges an offered hello and checks the
 * acknowledgement that answers it. Fixed texts are hashed into the identity, so an edited text
 * changes it. The worker's side goes from raw frame to decoded record, then to identity, sample
 * format, capacities and a trial layout, and stops at the first refusal. The host's side compares
 * two hello bodies field by field and names the first difference. Layout inputs come from the
 * hello alone, so both sides can derive the same ones.
 */
#include "kavlo/isolation/hello.h"

#include <algorithm>
#include <string_view>

namespace kavlo_isolation::session {

namespace {

using records::HelloBody;
using K = records::RecordError::Kind;

// FNV-1a over the bytes of the text. Passing an earlier result as the seed continues that hash, so
// fnv1a(b, fnv1a(a)) equals the hash of a followed by b. The product wraps modulo 2^64, as
// unsigned arithmetic defines.
constexpr std::uint64_t fnv1a(std::string_view text, std::uint64_t seed = 0xcbf29ce484222325ULL) {
    std::uint64_t hash = seed;
    for (char c : text) {
        // The cast keeps a char above 0x7F from being sign-extended where char is signed, which
        // would flip the upper 56 bits of the hash.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The identity is fixed when the program is built. A change to any record, region or lap format changes the
// schema text, so a worker left over from another build refuses the session.
constexpr std::string_view kSchema = "KVRC 1.2; regions 1; laps 1; sideband 1";
// Repeats the package version that build_hello_identity gives in numbers, so the two must change
// together. It feeds the build id and the source revision.
constexpr std::string_view kSource = "quova plug-in isolation, package 0.11.0";
constexpr std::string_view kFeatures = "offline stream; realtime laps; editor requests; emitted events";
constexpr std::uint64_t kAbiRevision = 1;
// Platform codes of this build: Linux on x86-64.
constexpr std::uint8_t kOs = 3;
constexpr std::uint8_t kArch = 1;

constexpr std::array<std::uint8_t, 20> source_revision() {
    std::array<std::uint8_t, 20> revision{};
    std::uint64_t word = fnv1a(kSource);
    for (std::size_t i = 0; i < revision.size(); ++i) {
        // A new word is drawn at i = 0, 8 and 16, each seeded with the word before it plus i.
        // Bytes leave a word lowest first: byte 10 is bits 16 to 23 of the second word, and the
        // third word supplies only bytes 16 to 19.
        if (i % 8 == 0) {
            word = fnv1a(kSource, word + i);
        }
        revision[i] = static_cast<std::uint8_t>(word >> (8 * (i % 8)));
    }
    return revision;
}

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

/// The field of the first build identity difference, or none.
const char* identity_difference(const HelloBody& a, const HelloBody& b) {
    // The schema hash is left out because both callers compare it first and report it under its
    // own code. The returned name is a string literal, so it outlives both bodies, and the order
    // of the checks decides which of several differences is reported.
    if (a.abi_revision != b.abi_revision) {
        return "hello.abi_revision";
    }
    if (a.build_id != b.build_id) {
        return "hello.build_id";
    }
    if (a.package_major != b.package_major) {
        return "hello.package_major";
    }
    if (a.package_minor != b.package_minor) {
        return "hello.package_minor";
    }
    if (a.package_patch != b.package_patch) {
        return "hello.package_patch";
    }
    if (a.source_revision != b.source_revision) {
        return "hello.source_revision";
    }
    if (a.dirty != b.dirty) {
        return "hello.dirty";
    }
    if (a.pointer_width != b.pointer_width) {
        return "hello.pointer_width";
    }
    if (a.os != b.os) {
        return "hello.os";
    }
    if (a.arch != b.arch) {
        return "hello.arch";
    }
    if (a.feature_hash != b.feature_hash) {
        return "hello.feature_hash";
    }
    return nullptr;
}

// The first difference among the values chosen for the session, or null. The worker must echo them
// exactly, so a lower capacity in the acknowledgement is refused as much as a higher one.
const char* capacity_difference(const HelloBody& a, const HelloBody& b) {
    if (a.sample_formats != b.sample_formats) {
        return "hello.sample_formats";
    }
    if (a.max_frames != b.max_frames) {
        return "hello.max_frames";
    }
    if (a.max_channels != b.max_channels) {
        return "hello.max_channels";
    }
    if (a.max_buses != b.max_buses) {
        return "hello.max_buses";
    }
    if (a.max_events != b.max_events) {
        return "hello.max_events";
    }
    if (a.max_param_points != b.max_param_points) {
        return "hello.max_param_points";
    }
    if (a.audio_in_slots != b.audio_in_slots) {
        return "hello.audio_in_slots";
    }
    if (a.audio_out_slots != b.audio_out_slots) {
        return "hello.audio_out_slots";
    }
    if (a.command_slots != b.command_slots) {
        return "hello.command_slots";
    }
    if (a.status_slots != b.status_slots) {
        return "hello.status_slots";
    }
    if (a.command_payload != b.command_payload) {
        return "hello.command_payload";
    }
    if (a.status_payload != b.status_payload) {
        return "hello.status_payload";
    }
    if (a.required_atomics != b.required_atomics) {
        return "hello.required_atomics";
    }
    return nullptr;
}

std::uint32_t sample_format_of(std::uint32_t sample_formats) {
    return sample_formats == records::kSamples32 || sample_formats == records::kSamples64 ? sample_formats : 0;
}

/// Whether one block of audio (frames × channels × sample width) stays below 2^32 bytes.
bool audio_block_fits(const HelloBody& hello) {
    // The product is taken in 64 bits and bounded before the width is applied, so the second
    // product cannot wrap. 65,536 frames of 8,192 channels are 2^29 samples: at 4 bytes the block
    // is 2^31 bytes and fits, at 8 bytes it is 2^32 and does not.
    const std::uint64_t samples = std::uint64_t{hello.max_frames} * hello.max_channels;
    if (samples > UINT32_MAX) {
        return false;
    }
    const std::uint64_t width = sample_format_of(hello.sample_formats) == records::kSamples64 ? 8 : 4;
    return samples * width <= UINT32_MAX;
}

}  // namespace

HelloBody build_hello_identity() {
    HelloBody hello;
    hello.schema_hash = fnv1a(kSchema);
    hello.abi_revision = kAbiRevision;
    hello.build_id = fnv1a(kSource, fnv1a(kSchema));
    hello.package_major = 0;
    hello.package_minor = 11;
    hello.package_patch = 0;
    hello.source_revision = source_revision();
    hello.dirty = 0;
    hello.pointer_width = 64;
    hello.os = kOs;
    hello.arch = kArch;
    hello.feature_hash = fnv1a(kFeatures);
    hello.required_atomics = 1;
    return hello;
}

tunla::session::SessionLimits worker_session_limits() {
    // Four regions of at most 256 MiB each, at once; the hello is far below 4 KiB; a control message is a
    // sideband frame at most.
    return tunla::session::SessionLimits{
        .max_region_bytes = layout::kRegionSetLimits.max_region_bytes + (1 << 16),
        .max_batch_bytes = 4 * (layout::kRegionSetLimits.max_region_bytes + (1 << 16)),
        .max_active_bytes = 4 * (layout::kRegionSetLimits.max_region_bytes + (1 << 16)),
        .max_transactions = 1 << 16,
        .max_active_regions = 16,
        .max_application_payload_bytes = 4096,
        .max_control_payload_bytes = tunla::session::kLargestControlPayload,
        .max_batch_regions = 16,
    };
}

layout::LayoutInputs layout_inputs_of(const HelloBody& hello, std::uint64_t generation) {
    layout::LayoutInputs in;
    in.build = {hello.schema_hash, hello.abi_revision, hello.build_id, hello.feature_hash};
    in.generation = generation;
    in.regions = {layout::RegionShape{hello.audio_in_slots, 0}, layout::RegionShape{hello.audio_out_slots, 0},
                  layout::RegionShape{hello.command_slots, hello.command_payload},
                  layout::RegionShape{hello.status_slots, hello.status_payload}};
    in.sample_format = sample_format_of(hello.sample_formats);
    in.max_frames = hello.max_frames;
    in.max_channels = hello.max_channels;
    // An audio slot holds max_frames × max_channels samples; the host sizes max_frames so that one block and its
    // 16-byte header fit.
    const auto block = layout::audio_block_bytes(hello.max_frames, hello.max_channels, in.sample_format);
    // A block without a size, or one past 32 bits, leaves the payload at 0 instead of a truncated
    // number.
    const std::uint32_t audio_payload = block && *block <= UINT32_MAX ? static_cast<std::uint32_t>(*block) : 0;
    in.regions[0].payload = audio_payload;
    in.regions[1].payload = audio_payload;
    return in;
}

bool within_capacity_ceiling(const HelloBody& h, const HelloCeiling& c) {
    return h.max_frames <= c.max_frames && h.max_channels <= c.max_channels && h.max_buses <= c.max_buses &&
           h.max_events <= c.max_events && h.max_param_points <= c.max_param_points &&
           h.audio_in_slots <= c.audio_in_slots && h.audio_out_slots <= c.audio_out_slots &&
           h.command_slots <= c.command_slots && h.status_slots <= c.status_slots &&
           h.command_payload <= c.command_payload && h.status_payload <= c.status_payload;
}

base::Result<AcceptedHello, HelloRefusal> evaluate_peer_hello(std::span<const std::uint8_t> frame,
                                                              const HelloCeiling& ceiling) {
    auto decoded = records::decode_frame(frame);
    if (!decoded) {
        return base::fail(decoded.error().kind == K::ZeroGeneration ? HelloRefusal::BadGenerationOrSequence
                                                                    : HelloRefusal::Malformed);
    }
    // Decoding can succeed without yielding a whole frame, and a whole frame can be shorter than
    // the span. Both count as malformed, because the hello must fill its payload exactly.
    const auto* record = std::get_if<records::DecodedFrame>(&*decoded);
    if (record == nullptr || record->total_length != frame.size()) {
        return base::fail(HelloRefusal::Malformed);
    }
    const auto* hello_record = std::get_if<records::Hello>(&record->body);
    if (hello_record == nullptr) {
        return base::fail(HelloRefusal::Malformed);
    }
    if (record->sequence != 1) {
        return base::fail(HelloRefusal::BadGenerationOrSequence);
    }
    const HelloBody& hello = hello_record->body;
    const HelloBody own = build_hello_identity();
    if (hello.schema_hash != own.schema_hash) {
        return base::fail(HelloRefusal::SchemaMismatch);
    }
    // Tested before the identity, which would otherwise report a zero revision as IdentityMismatch
    // and hide the more exact code.
    if (all_zero(hello.source_revision)) {
        return base::fail(HelloRefusal::ZeroSourceRevision);
    }
    if (identity_difference(hello, own) != nullptr) {
        return base::fail(HelloRefusal::IdentityMismatch);
    }
    if (hello.sample_formats != records::kSamples32 && hello.sample_formats != records::kSamples64) {
        return base::fail(HelloRefusal::NotOneSampleFormat);
    }
    if (!within_capacity_ceiling(hello, ceiling) || !audio_block_fits(hello)) {
        return base::fail(HelloRefusal::CapacityRefused);
    }
    // Capacities can each be in range and still give regions that do not fit together, so the
    // layout is calculated once as a trial and only its inputs are kept.
    const layout::LayoutInputs inputs = layout_inputs_of(hello, record->generation);
    if (!layout::IsolationLayout::calculate(inputs)) {
        return base::fail(HelloRefusal::CapacityRefused);
    }
    AcceptedHello accepted;
    accepted.nonce = hello.nonce;
    accepted.generation = record->generation;
    accepted.sample_format = inputs.sample_format;
    // The whole body is copied, since `hello` refers into the decoded record, which ends with this
    // call.
    accepted.capacities = hello;
    accepted.layout = inputs;
    return accepted;
}

base::Result<void, SessionBootstrapError> verify_hello_ack(const HelloBody& ours, const HelloBody& theirs) {
    // Judged on its own, because two bodies that both held a zero revision would pass the identity
    // comparison as equal.
    if (all_zero(theirs.source_revision)) {
        return base::fail(SessionBootstrapError(bootstrap::ZeroSourceRevision{}));
    }
    auto hello_error = [](records::RecordError error) {
        return base::fail(SessionBootstrapError(bootstrap::Hello{error}));
    };
    if (ours.schema_hash != theirs.schema_hash) {
        return hello_error(records::RecordError::of(K::SchemaHashMismatch, ours.schema_hash, theirs.schema_hash));
    }
    if (const char* field = identity_difference(ours, theirs)) {
        return hello_error(records::RecordError::named(K::IdentityMismatch, field));
    }
    if (const char* field = capacity_difference(ours, theirs)) {
        return hello_error(records::RecordError::named(K::CapacityMismatch, field));
    }
    // The nonce ties the acknowledgement to this hello: a reply with the same build and capacities
    // but another nonce fails here. The error carries neither nonce.
    if (ours.nonce != theirs.nonce) {
        return hello_error(records::RecordError::of(K::NonceMismatch));
    }
    return {};
}

}  // namespace kavlo_isolation::session
