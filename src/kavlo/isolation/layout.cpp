/*
 * Computes, writes and checks the header that describes each of the four regions, and describes
 * the same four to tunla_core. IsolationLayout::calculate derives one RegionLayout per role from
 * the inputs, encode_into writes it at fixed byte offsets, and validate_copied reads those offsets
 * back and recomputes the sizes instead of relying on them. Both sides use slot_stride and
 * audio_block_bytes, so a change to either changes writer and checker together. self_check runs
 * the two against each other on a scratch buffer. Failures come back as a LayoutError whose three
 * numbers take their meaning from its kind.
 */
#include "kavlo/isolation/layout.h"

#include <algorithm>
#include <vector>

#include "base/debug_text.h"
#include "kavlo/isolation/records.h"
#include "kavlo/isolation/wire_bytes.h"

namespace kavlo_isolation::layout {

namespace {

using wire::load;
using wire::store;
using K = LayoutError::Kind;

// The explicit length of 8 keeps the closing zero byte in the magic; without it the view would end
// after seven characters.
constexpr std::string_view kMagic{"KVLOISO\0", 8};
constexpr std::uint16_t kMajor = 1;
// validate_copied wants both version numbers to match exactly, so raising even the minor one makes
// the two sides refuse each other.
constexpr std::uint16_t kMinor = 2;
// compute_region refuses a larger payload before it narrows the slot stride to 32 bits.
constexpr std::uint64_t kLargestPayload = 4'294'967'168;  // 2^32 - 128

// The three numbers become first, second and third, in the order debug_text_of expects for the
// kind. Kinds that need fewer leave the rest at 0.
[[nodiscard]] LayoutError error(K kind, std::uint64_t a = 0, std::uint64_t b = 0, std::uint64_t c = 0) {
    return {kind, a, b, c};
}

[[nodiscard]] bool carries_audio(std::uint32_t role) {
    return role == kAudioIn.value || role == kAudioOut.value;
}

// `role` counts from 1 and must be a valid role, since it indexes the shapes as role - 1.
// `audio_bytes` is the size of one full block and binds only the two audio roles.
[[nodiscard]] base::Result<RegionLayout, LayoutError> compute_region(const LayoutInputs& in, std::uint32_t role,
                                                                     std::uint64_t audio_bytes) {
    const RegionShape& shape = in.regions[role - 1];
    if (shape.slots == 0 || shape.payload == 0) {
        return base::fail(error(K::EmptyRegion, role));
    }
    if (carries_audio(role) && shape.payload < audio_bytes) {
        return base::fail(error(K::AudioCapacityTooSmall, role, audio_bytes, shape.payload));
    }
    const std::uint64_t stride = slot_stride(shape.payload);
    std::uint64_t slots_bytes = 0;
    std::uint64_t total = 0;
    // The operands run left to right, so slots_bytes is filled before the addition uses it. With 4
    // slots of stride 4160 it is 16,640, and the total is that plus kSlotsOffset.
    if (__builtin_mul_overflow(std::uint64_t{shape.slots}, stride, &slots_bytes) || shape.payload > kLargestPayload ||
        __builtin_add_overflow(kSlotsOffset, slots_bytes, &total)) {
        return base::fail(error(K::Overflow));
    }
    RegionLayout r;
    r.build_identity = in.build.record_identity();
    r.generation = in.generation;
    r.total_size = total;
    r.role = role;
    r.sample_format = in.sample_format;
    r.max_frames = in.max_frames;
    r.max_channels = in.max_channels;
    r.slot_count = shape.slots;
    // Narrowing is allowed only because the payload limit was checked above.
    r.slot_stride = static_cast<std::uint32_t>(stride);
    r.payload_capacity = shape.payload;
    return r;
}

}  // namespace

std::string debug_text_of(RegionRole role) {
    return base::debug_tuple("RegionRole", role.value);
}

std::string debug_text_of(const LayoutError& e) {
    // Indexed by the numeric value of the kind, so the names must stay in the order of the enum,
    // and a new kind needs its name at the same place.
    static constexpr const char* kNames[] = {
        "Overflow",
        "ZeroGeneration",
        "ZeroAudioDimension",
        "EmptyRegion",
        "AudioCapacityTooSmall",
        "MappingTooSmall",
        "BadMagic",
        "BadVersion",
        "BadHeaderSize",
        "IncompatibleBuild",
        "StaleGeneration",
        "UnknownSampleFormat",
        "UnknownRole",
        "UnexpectedRole",
        "ReservedFieldSet",
        "TotalSizeOutOfBounds",
        "BadAcknowledgementOffset",
        "AcknowledgementNotZero",
        "BadSlotsOffset",
        "EmptySlots",
        "BadSlotStride",
        "BadTotalSize",
        "RangeOutOfBounds",
        "SlotOutOfBounds",
        "SlotMetadataNotInitialized",
        "PaddingNotZero",
    };
    const char* name = kNames[static_cast<std::size_t>(e.kind)];
    base::DebugRecord r(name);
    // Each group labels the numbers in the order the error was built with; changing the arguments
    // at an error site means changing the labels here.
    switch (e.kind) {
        case K::EmptyRegion:
            return base::debug_tuple(name, debug_text_of(RegionRole{static_cast<std::uint32_t>(e.first)}));
        case K::AudioCapacityTooSmall:
            return r.field_text("role", debug_text_of(RegionRole{static_cast<std::uint32_t>(e.first)}))
                .field("required", e.second)
                .field("actual", e.third)
                .finish();
        case K::MappingTooSmall:
            return r.field("required", e.first).field("actual", e.second).finish();
        case K::BadVersion:
            return r.field("major", e.first).field("minor", e.second).finish();
        case K::StaleGeneration:
        case K::UnexpectedRole:
        case K::BadSlotStride:
        case K::BadTotalSize:
            return r.field("expected", e.first).field("actual", e.second).finish();
        case K::RangeOutOfBounds:
            return r.field("start", e.first).field("end", e.second).field("total", e.third).finish();
        case K::SlotOutOfBounds:
            return r.field("slot", e.first).field("count", e.second).finish();
        case K::BadHeaderSize:
        case K::UnknownSampleFormat:
        case K::UnknownRole:
        case K::TotalSizeOutOfBounds:
        case K::BadAcknowledgementOffset:
        case K::BadSlotsOffset:
            return base::debug_tuple(name, e.first);
        // Kinds that carry no numbers print as their bare name.
        default:
            return name;
    }
}

std::string debug_text_of(const NativeSetupError& e) {
    return base::debug_tuple("Layout", e.layout.message());
}

// Puts the ABI revision at byte 0 and the build id at byte 8. The schema and feature hashes are
// not part of it; region_set_identity carries those.
std::array<std::uint8_t, 16> BuildIdentity::record_identity() const {
    std::array<std::uint8_t, 16> bytes{};
    store(std::span<std::uint8_t>(bytes), 0, abi_revision);
    store(std::span<std::uint8_t>(bytes), 8, build_id);
    return bytes;
}

// 512 frames of 2 channels in 32-bit samples give 512 * 2 * 4 = 4096 bytes. An unknown format has
// width 0 and so gives 0 rather than nullopt, which leaves it to the caller to refuse it.
std::optional<std::uint64_t> audio_block_bytes(std::uint32_t max_frames, std::uint32_t max_channels,
                                               std::uint32_t sample_format) {
    const std::uint64_t width = sample_format == records::kSamples32 ? 4 : sample_format == records::kSamples64 ? 8 : 0;
    std::uint64_t bytes = 0;
    // Two 32-bit counts always fit in 64 bits when multiplied; it is the multiplication by the
    // width that can overflow.
    if (__builtin_mul_overflow(std::uint64_t{max_frames}, std::uint64_t{max_channels}, &bytes) ||
        __builtin_mul_overflow(bytes, width, &bytes)) {
        return std::nullopt;
    }
    return bytes;
}

base::Result<void, LayoutError> RegionLayout::encode_into(std::span<std::uint8_t> buffer) const {
    if (buffer.size() < total_size) {
        return base::fail(error(K::MappingTooSmall, total_size, buffer.size()));
    }
    // Zeroing the whole region first also clears the acknowledgement words, the slots and the
    // reserved header bytes. It has to come before the stores, which it would otherwise erase.
    std::fill_n(buffer.begin(), total_size, std::uint8_t{0});
    std::copy(kMagic.begin(), kMagic.end(), buffer.begin());
    store(buffer, 8, kMajor);
    store(buffer, 10, kMinor);
    // The type is spelled out because it decides how many bytes are written; the reader loads 32
    // bits here.
    store<std::uint32_t>(buffer, 12, kRecordBytes);
    store(buffer, 16, total_size);
    std::copy(build_identity.begin(), build_identity.end(), buffer.begin() + 24);
    store(buffer, 40, generation);
    store(buffer, 48, role);
    store(buffer, 52, sample_format);
    store(buffer, 56, max_frames);
    store(buffer, 60, max_channels);
    store(buffer, 64, kAcknowledgementOffset);
    store(buffer, 72, kSlotsOffset);
    store(buffer, 80, slot_count);
    store(buffer, 84, slot_stride);
    // The last field ends at byte 92. What follows in the header stays zero, and validate_copied
    // insists on that.
    store(buffer, 88, payload_capacity);
    return {};
}

base::Result<IsolationLayout, LayoutError> IsolationLayout::calculate(const LayoutInputs& in) {
    // Generation 0 is not a usable value, so an unset field is caught here.
    if (in.generation == 0) {
        return base::fail(error(K::ZeroGeneration));
    }
    if (in.max_frames == 0 || in.max_channels == 0) {
        return base::fail(error(K::ZeroAudioDimension));
    }
    const auto audio = audio_block_bytes(in.max_frames, in.max_channels, in.sample_format);
    // A zero size can only come from an unknown sample format, as both dimensions were checked
    // above; it is reported as Overflow too. A size of 2^32 or more could not fit the 32-bit
    // payload capacity.
    if (!audio || *audio == 0 || *audio >= (std::uint64_t{1} << 32)) {
        return base::fail(error(K::Overflow));
    }
    IsolationLayout result;
    for (std::uint32_t role = 1; role <= kRoleCount; ++role) {
        // The first role that fails ends the calculation, so the error names the lowest faulty
        // role.
        result.regions[role - 1] = TRY(compute_region(in, role, *audio));
    }
    return result;
}

// Works on a copy of the header, while `mapping_length` is the size of the real mapping. The
// checks go from identity to geometry, and the first that fails decides the error, so a header of
// another build is reported as such and not as a bad size.
base::Result<ValidatedRegionLayout, LayoutError> ValidatedRegionLayout::validate_copied(
    std::span<const std::uint8_t> bytes, std::uint64_t copied, std::uint64_t mapping_length,
    const LayoutExpectations& expected) {
    if (copied < kRecordBytes || bytes.size() < kRecordBytes) {
        // Reports the smaller of the two lengths, which is the one that fell short.
        return base::fail(error(K::MappingTooSmall, kRecordBytes, std::min<std::uint64_t>(copied, bytes.size())));
    }
    if (!wire::has_magic(bytes, 0, kMagic)) {
        return base::fail(error(K::BadMagic));
    }
    const auto major = load<std::uint16_t>(bytes, 8);
    const auto minor = load<std::uint16_t>(bytes, 10);
    if (major != kMajor || minor != kMinor) {
        return base::fail(error(K::BadVersion, major, minor));
    }
    if (const auto header = load<std::uint32_t>(bytes, 12); header != kRecordBytes) {
        return base::fail(error(K::BadHeaderSize, header));
    }
    RegionLayout r;
    // Loaded here but judged only further down, once the header is known to belong to this build,
    // generation and role.
    r.total_size = load<std::uint64_t>(bytes, 16);
    std::copy_n(bytes.begin() + 24, 16, r.build_identity.begin());
    if (r.build_identity != expected.build_identity) {
        return base::fail(error(K::IncompatibleBuild));
    }
    r.generation = load<std::uint64_t>(bytes, 40);
    if (r.generation != expected.generation) {
        return base::fail(error(K::StaleGeneration, expected.generation, r.generation));
    }
    r.role = load<std::uint32_t>(bytes, 48);
    // Relies on the role values running without gaps from kAudioIn to kStatus. An unknown role is
    // told apart from a known one in the wrong place, which the next check reports.
    if (r.role < kAudioIn.value || r.role > kStatus.value) {
        return base::fail(error(K::UnknownRole, r.role));
    }
    if (r.role != expected.role.value) {
        return base::fail(error(K::UnexpectedRole, expected.role.value, r.role));
    }
    r.sample_format = load<std::uint32_t>(bytes, 52);
    if (r.sample_format != records::kSamples32 && r.sample_format != records::kSamples64) {
        return base::fail(error(K::UnknownSampleFormat, r.sample_format));
    }
    r.max_frames = load<std::uint32_t>(bytes, 56);
    r.max_channels = load<std::uint32_t>(bytes, 60);
    if (r.max_frames == 0 || r.max_channels == 0) {
        return base::fail(error(K::ZeroAudioDimension));
    }
    // first_nonzero gives the end of the range, 128, when it finds only zeros.
    if (load<std::uint32_t>(bytes, 92) != 0 || wire::first_nonzero(bytes, 96, 128) != 128) {
        return base::fail(error(K::ReservedFieldSet));
    }
    // The claimed size must fit both the mapping and the caller's limit, so the ranges derived
    // from it cannot reach past the mapping.
    if (r.total_size < kRecordBytes || r.total_size > mapping_length || r.total_size > expected.largest_total_size) {
        return base::fail(error(K::TotalSizeOutOfBounds, r.total_size));
    }
    if (const auto ack = load<std::uint64_t>(bytes, 64); ack != kAcknowledgementOffset) {
        return base::fail(error(K::BadAcknowledgementOffset, ack));
    }
    if (const auto slots = load<std::uint64_t>(bytes, 72); slots != kSlotsOffset) {
        return base::fail(error(K::BadSlotsOffset, slots));
    }
    r.slot_count = load<std::uint32_t>(bytes, 80);
    r.slot_stride = load<std::uint32_t>(bytes, 84);
    r.payload_capacity = load<std::uint32_t>(bytes, 88);
    if (r.slot_count == 0 || r.payload_capacity == 0) {
        return base::fail(error(K::EmptySlots));
    }
    if (r.slot_stride % 64 != 0) {
        // The expected value 64 is the required alignment here; the later BadSlotStride carries
        // the exact stride instead.
        return base::fail(error(K::BadSlotStride, 64, r.slot_stride));
    }
    // Keeps the acknowledgement area, which ends where the slots begin, inside the region.
    if (r.total_size < kSlotsOffset) {
        return base::fail(error(K::RangeOutOfBounds, kAcknowledgementOffset, kSlotsOffset, r.total_size));
    }
    const auto audio = audio_block_bytes(r.max_frames, r.max_channels, r.sample_format);
    if (!audio) {
        return base::fail(error(K::Overflow));
    }
    if (carries_audio(r.role) && r.payload_capacity < *audio) {
        return base::fail(error(K::AudioCapacityTooSmall, r.role, *audio, r.payload_capacity));
    }
    // The stride follows from the payload capacity alone, so a header cannot choose its own slot
    // spacing.
    if (const std::uint64_t stride = slot_stride(r.payload_capacity); stride != r.slot_stride) {
        return base::fail(error(K::BadSlotStride, stride, r.slot_stride));
    }
    // The stride is below 2^32 and the count below 2^32, so the product fits 64 bits.
    const std::uint64_t total = std::uint64_t{r.slot_count} * r.slot_stride + kSlotsOffset;
    // The size must match exactly, so a region with spare bytes at its end is refused as well as
    // one that is too short.
    if (total != r.total_size) {
        return base::fail(error(K::BadTotalSize, total, r.total_size));
    }
    return ValidatedRegionLayout{r, kAcknowledgementOffset, kSlotsOffset, r.total_size};
}

// Encodes the region and validates the result as the other side would, so a mismatch between
// writer and checker shows up before the layout is used.
base::Result<ValidatedRegionLayout, LayoutError> self_check(const RegionLayout& region,
                                                            std::span<const std::uint8_t, 16> identity,
                                                            std::uint64_t generation, RegionRole role) {
    // No region of a session may be larger than the region set allows, so neither may its scratch copy.
    if (region.total_size > kRegionSetLimits.max_region_bytes) {
        return base::fail(error(K::TotalSizeOutOfBounds, region.total_size));
    }
    // The whole region is allocated although only its header is checked, because encode_into
    // refuses a buffer smaller than total_size.
    std::vector<std::uint8_t> scratch(region.total_size);
    TRY(region.encode_into(scratch));
    LayoutExpectations expected;
    std::copy(identity.begin(), identity.end(), expected.build_identity.begin());
    expected.generation = generation;
    // The region's own size serves as limit and as mapping length, so the size checks can only
    // fail if the encoded number differs.
    expected.largest_total_size = region.total_size;
    expected.role = role;
    return ValidatedRegionLayout::validate_copied(scratch, kRecordBytes, region.total_size, expected);
}

// Combines the four build values, eight bytes apart, so a difference in one of them gives another
// identity.
tunla_core::SchemaId region_set_identity(const BuildIdentity& build) {
    tunla_core::SchemaId id{};
    std::span<std::uint8_t> bytes(id);
    store(bytes, 0, build.schema_hash);
    store(bytes, 8, build.abi_revision);
    store(bytes, 16, build.build_id);
    store(bytes, 24, build.feature_hash);
    return id;
}

// Besides the four regions it lays out the acknowledgement words: the host's live in the commands
// region, the worker's in the status region, one word for each slot the other side publishes.
base::Result<tunla_core::RegionSetLayout, NativeSetupError> core_topology(const LayoutInputs& in) {
    // The names bind by position, so they must follow the role order of `regions`.
    const auto [audio_in, audio_out, commands, status] = in.regions;
    // With 2 slots each for audio in, audio out and commands, and 4 for status, the host needs 2 +
    // 4 = 6 words and the worker 2 + 2 = 4.
    std::uint32_t host_words = 0;
    std::uint32_t worker_words = 0;
    if (__builtin_add_overflow(audio_out.slots, status.slots, &host_words) ||
        __builtin_add_overflow(audio_in.slots, commands.slots, &worker_words)) {
        return base::fail(NativeSetupError{tunla_core::LayoutError{tunla_core::LayoutError::Kind::Overflow}});
    }
    // The slot counts size the route list, so they are held to the set's limit before it is built.
    for (const RegionShape& shape : in.regions) {
        if (shape.slots > kRegionSetLimits.max_slots) {
            return base::fail(NativeSetupError{tunla_core::LayoutError{tunla_core::LayoutError::Kind::LimitExceeded}});
        }
    }
    constexpr std::uint32_t kHost = 1;
    constexpr std::uint32_t kWorker = 2;
    // The last number is the count of acknowledgement words in the region; the audio regions hold
    // none.
    const tunla_core::RegionRoleSpec roles[] = {
        {kHost, kAudioIn.value, audio_in.slots, audio_in.payload, 0},
        {kWorker, kAudioOut.value, audio_out.slots, audio_out.payload, 0},
        {kHost, kCommands.value, commands.slots, commands.payload, host_words},
        {kWorker, kStatus.value, status.slots, status.payload, worker_words},
    };
    std::vector<tunla_core::AcknowledgementRouteSpec> routes;
    routes.reserve(std::size_t{host_words} + worker_words);
    // Audio output slots take the first host words, slot k using word k.
    for (std::uint32_t k = 0; k < audio_out.slots; ++k) {
        routes.push_back({kCommands.value, kAudioOut.value, k, k});
    }
    // Status slots follow after them. With 2 audio output slots and 4 status slots, status slot 0
    // uses word 2 and slot 3 uses word 5, the last of the six.
    for (std::uint32_t j = 0; j < status.slots; ++j) {
        routes.push_back({kCommands.value, kStatus.value, j, audio_out.slots + j});
    }
    for (std::uint32_t k = 0; k < audio_in.slots; ++k) {
        routes.push_back({kStatus.value, kAudioIn.value, k, k});
    }
    // The worker's words follow the same pattern: audio input slots first, then the command slots
    // shifted by audio_in.slots, so no word serves two slots.
    for (std::uint32_t k = 0; k < commands.slots; ++k) {
        routes.push_back({kStatus.value, kCommands.value, k, audio_in.slots + k});
    }
    auto set = tunla_core::RegionSetLayout::calculate(region_set_identity(in.build), in.generation, roles, routes,
                                                      kRegionSetLimits);
    if (!set) {
        return base::fail(NativeSetupError{set.error()});
    }
    return std::move(*set);
}

}  // namespace kavlo_isolation::layout
