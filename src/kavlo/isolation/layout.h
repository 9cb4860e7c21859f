// The geometry of a worker session's four slot regions (audio in, audio out, commands, status): slot counts,
// payload capacities, strides and sizes from the negotiated session parameters; the 128-byte region record that
// describes one region and the rules that validate it; and the region-set description handed to the IPC library,
// which owns the shared memory itself. Host and worker compute the same layout independently.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "tunla/core/layout.h"

namespace kavlo_isolation::layout {

/// A slot region's role; the number is what crosses the wire.
struct RegionRole {
    std::uint32_t value = 0;
    friend bool operator==(const RegionRole&, const RegionRole&) = default;
};
inline constexpr RegionRole kAudioIn{1};   // the host writes, the worker reads
inline constexpr RegionRole kAudioOut{2};  // the worker writes
inline constexpr RegionRole kCommands{3};  // the host writes
inline constexpr RegionRole kStatus{4};    // the worker writes
inline constexpr std::uint32_t kRoleCount = 4;

/// "RegionRole(3)".
[[nodiscard]] std::string debug_text_of(RegionRole role);

inline constexpr std::size_t kRecordBytes = 128;
inline constexpr std::uint64_t kAcknowledgementOffset = 128;
inline constexpr std::uint64_t kSlotsOffset = 192;

struct LayoutError {
    enum class Kind : std::uint8_t {
        Overflow,
        ZeroGeneration,
        ZeroAudioDimension,
        EmptyRegion,            // role
        AudioCapacityTooSmall,  // role, required, actual
        MappingTooSmall,        // required, actual
        BadMagic,
        BadVersion,     // major, minor
        BadHeaderSize,  // size
        IncompatibleBuild,
        StaleGeneration,      // expected, actual
        UnknownSampleFormat,  // value
        UnknownRole,          // value
        UnexpectedRole,       // expected, actual
        ReservedFieldSet,
        TotalSizeOutOfBounds,      // size
        BadAcknowledgementOffset,  // offset
        AcknowledgementNotZero,
        BadSlotsOffset,  // offset
        EmptySlots,
        BadSlotStride,     // expected, actual
        BadTotalSize,      // expected, actual
        RangeOutOfBounds,  // start, end, total
        SlotOutOfBounds,   // slot, count
        SlotMetadataNotInitialized,
        PaddingNotZero,
    };
    Kind kind = Kind::Overflow;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    friend bool operator==(const LayoutError&, const LayoutError&) = default;
};

[[nodiscard]] std::string debug_text_of(const LayoutError& error);

/// The four words of the sender's build identity that the layout carries; abi_revision and build_id form the
/// 16-byte identity of the region record.
struct BuildIdentity {
    std::uint64_t schema_hash = 0;
    std::uint64_t abi_revision = 0;
    std::uint64_t build_id = 0;
    std::uint64_t feature_hash = 0;
    [[nodiscard]] std::array<std::uint8_t, 16> record_identity() const;
    friend bool operator==(const BuildIdentity&, const BuildIdentity&) = default;
};

struct RegionShape {
    std::uint32_t slots = 0;
    std::uint32_t payload = 0;
};

/// The parameters of one session's layout.
struct LayoutInputs {
    BuildIdentity build;
    std::uint64_t generation = 0;
    std::array<RegionShape, kRoleCount> regions{};  // in role order 1 to 4
    std::uint32_t sample_format = 0;                // 1 for 32-bit, 2 for 64-bit samples
    std::uint32_t max_frames = 0;
    std::uint32_t max_channels = 0;
};

/// max_frames × max_channels × sample width; none when it overflows 64 bits. An unknown format has width 0.
[[nodiscard]] std::optional<std::uint64_t> audio_block_bytes(std::uint32_t max_frames, std::uint32_t max_channels,
                                                             std::uint32_t sample_format);

/// The payload plus 64 bytes of slot metadata, rounded up to a multiple of 64.
[[nodiscard]] constexpr std::uint64_t slot_stride(std::uint64_t payload) {
    return (payload + 127) & ~std::uint64_t{63};
}

// A region is its 128-byte record, a 64-byte acknowledgement area, then the slots.
static_assert(kAcknowledgementOffset == kRecordBytes && kSlotsOffset == kAcknowledgementOffset + 64);
static_assert(slot_stride(1) == 128 && slot_stride(64) == 128 && slot_stride(65) == 192);

/// One region: its header, its acknowledgement area at 128 and its slots from 192.
struct RegionLayout {
    std::array<std::uint8_t, 16> build_identity{};
    std::uint64_t generation = 0;
    std::uint64_t total_size = 0;
    std::uint32_t role = 0;
    std::uint32_t sample_format = 0;
    std::uint32_t max_frames = 0;
    std::uint32_t max_channels = 0;
    std::uint32_t slot_count = 0;
    std::uint32_t slot_stride = 0;
    std::uint32_t payload_capacity = 0;
    friend bool operator==(const RegionLayout&, const RegionLayout&) = default;

    /// Zeroes the first total-size bytes of `buffer` and writes the 128-byte record.
    [[nodiscard]] base::Result<void, LayoutError> encode_into(std::span<std::uint8_t> buffer) const;
};

struct IsolationLayout {
    std::array<RegionLayout, kRoleCount> regions;  // roles 1, 2, 3, 4

    [[nodiscard]] static base::Result<IsolationLayout, LayoutError> calculate(const LayoutInputs& inputs);
    [[nodiscard]] const RegionLayout& region(RegionRole role) const { return regions[role.value - 1]; }
};

/// What the validating side knows independently of the record it reads.
struct LayoutExpectations {
    std::array<std::uint8_t, 16> build_identity{};
    std::uint64_t generation = 0;
    std::uint64_t largest_total_size = 0;
    RegionRole role;
};

struct ValidatedRegionLayout {
    RegionLayout layout;
    std::uint64_t acknowledgement_offset = kAcknowledgementOffset;
    std::uint64_t slots_offset = kSlotsOffset;
    std::uint64_t total_size = 0;

    /// `bytes` holds `copied` bytes copied out of a mapping of `mapping_length` bytes.
    [[nodiscard]] static base::Result<ValidatedRegionLayout, LayoutError> validate_copied(
        std::span<const std::uint8_t> bytes, std::uint64_t copied, std::uint64_t mapping_length,
        const LayoutExpectations& expected);
};

/// Encodes `region` into a zeroed scratch buffer of its total size and validates the copy against this side's own
/// identity, generation and role: the check a side runs before it binds a region of that role.
[[nodiscard]] base::Result<ValidatedRegionLayout, LayoutError> self_check(const RegionLayout& region,
                                                                          std::span<const std::uint8_t, 16> identity,
                                                                          std::uint64_t generation, RegionRole role);

/// The failure of describing the region set to the IPC library.
struct NativeSetupError {
    tunla_core::LayoutError layout;  // the IPC library's layout error
    friend bool operator==(const NativeSetupError&, const NativeSetupError&) = default;
};

[[nodiscard]] std::string debug_text_of(const NativeSetupError& error);

/// The region-set limits: 256 MiB a region, 4,096 slots, 8,192 acknowledgement words, 64 MiB a payload.
inline constexpr tunla_core::RegionLayoutLimits kRegionSetLimits{268'435'456, 4096, 8192, 67'108'864};

/// The IPC library's description of the four regions: writer sides, acknowledgement words and routes, so that each
/// side acknowledges what it read by writing into a region it writes itself.
[[nodiscard]] base::Result<tunla_core::RegionSetLayout, NativeSetupError> core_topology(const LayoutInputs& inputs);

/// The 32-byte identity of the region set: schema hash, abi revision, build id and feature hash, little-endian.
[[nodiscard]] tunla_core::SchemaId region_set_identity(const BuildIdentity& build);

}  // namespace kavlo_isolation::layout
