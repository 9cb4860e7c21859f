// Where every byte of a set of shared slot regions lives: region headers, acknowledgement words and slots.
//
// Pure arithmetic and byte checks: nothing here maps memory or performs atomic operations. Both processes compute
// the same set from the same inputs; the writer encodes each region into fresh memory and the other side validates
// it before binding. A validated region is the only source of slot and acknowledgement offsets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tunla_core {

/// Names one region within a set.
struct RoleId {
    uint32_t value = 0;
    auto operator<=>(const RoleId&) const = default;
};

/// Which process writes a region's slots; stored as a 32-bit number.
enum class WriterSide : uint32_t { Coordinator = 1, Receiver = 2 };

/// Opaque identity of the region set's schema, chosen by the user of the set.
using SchemaId = std::array<uint8_t, 32>;

inline constexpr uint64_t kRegionHeaderSize = 128;
inline constexpr uint64_t kAcknowledgementStride = 64;
inline constexpr uint64_t kSlotHeaderSize = 64;
/// Largest slot payload, so that payload plus slot header still fits a 32-bit stride.
inline constexpr uint32_t kLargestPayloadCapacity = 0xFFFFFF80;
inline constexpr std::array<uint8_t, 8> kRegionMagic = {'T', 'N', 'L', 'X', 'R', 'E', 'G', 0};

struct LayoutError {
    enum class Kind : uint8_t {
        Overflow,
        AllocationFailed,
        ZeroGeneration,
        EmptyRegionSet,
        DuplicateRole,  // first: role
        LimitExceeded,
        EmptySlots,
        MappingTooSmall,  // first: required, second: actual
        BadMagic,
        BadVersion,     // first: major, second: minor
        BadHeaderSize,  // first: size read
        SchemaMismatch,
        StaleGeneration,  // first: expected, second: actual
        UnexpectedRole,   // first: expected, second: actual
        UnexpectedWriter,
        ReservedFieldSet,
        BadTotalSize,
        BadAcknowledgementLayout,
        AcknowledgementNotZero,
        BadSlotLayout,
        SlotMetadataNotInitialized,
        BadSlotStride,
        RangeOutOfBounds,
        SlotOutOfBounds,             // first: slot, second: count
        AcknowledgementOutOfBounds,  // first: index, second: count
        PayloadOutOfBounds,          // first: length, second: capacity
        CapabilityPaddingNotZero,
        InvalidAcknowledgementRoute,
        DuplicateAcknowledgementRoute,
        IncompleteAcknowledgementRoutes,
        RouteRegionMismatch,
        TopologyMismatch,
    };
    Kind kind = Kind::Overflow;
    uint64_t first = 0;
    uint64_t second = 0;

    bool operator==(const LayoutError&) const = default;
    [[nodiscard]] std::string message() const;
};

/// One region of the set as the caller describes it.
struct RegionRoleSpec {
    uint32_t writer = 0;
    uint32_t role = 0;
    uint32_t slot_count = 0;
    uint32_t payload_capacity = 0;
    uint32_t acknowledgement_count = 0;
};

/// The consumer of slot `slot` of region `target` reports its progress in word `index` of region `owner`.
struct AcknowledgementRoute {
    uint32_t owner = 0;
    uint32_t target = 0;
    uint32_t slot = 0;
    uint32_t index = 0;
    bool operator==(const AcknowledgementRoute&) const = default;
};
using AcknowledgementRouteSpec = AcknowledgementRoute;

struct RegionLayoutLimits {
    uint64_t max_region_bytes = 0;
    uint32_t max_slots = 0;
    uint32_t max_acknowledgements = 0;
    uint32_t max_payload = 0;
};

/// The geometry of one region.
struct RegionLayout {
    SchemaId schema{};
    uint64_t total_size = 0;
    uint64_t generation = 0;
    uint64_t acknowledgement_offset = kRegionHeaderSize;
    uint64_t slot_offset = 0;
    uint32_t role = 0;
    uint32_t writer_side = 0;
    uint32_t acknowledgement_count = 0;
    uint32_t acknowledgement_stride = kAcknowledgementStride;
    uint32_t slot_count = 0;
    uint32_t slot_stride = 0;
    uint32_t payload_capacity = 0;

    bool operator==(const RegionLayout&) const = default;

    /// Writes the header, zeroes and slot tags into the first `total_size` bytes of fresh, zeroed memory.
    [[nodiscard]] base::Result<void, LayoutError> encode_into(std::span<uint8_t> bytes) const;
    [[nodiscard]] WriterSide writer() const;
};

/// The whole set: regions in specification order, routes in specification order, and a (target, slot) index.
class RegionSetLayout {
  public:
    [[nodiscard]] static base::Result<RegionSetLayout, LayoutError> calculate(
        const SchemaId& schema, uint64_t generation, std::span<const RegionRoleSpec> roles,
        std::span<const AcknowledgementRouteSpec> routes, const RegionLayoutLimits& limits);

    [[nodiscard]] const RegionLayout* region(RoleId role) const;
    /// The route whose word acknowledges slot `slot` of region `target`.
    [[nodiscard]] const AcknowledgementRoute* acknowledgement_route(RoleId target, uint32_t slot) const;

    [[nodiscard]] std::span<const RegionLayout> regions() const { return regions_; }
    [[nodiscard]] std::span<const AcknowledgementRoute> routes() const { return routes_; }

  private:
    std::vector<RegionLayout> regions_;
    std::vector<AcknowledgementRoute> routes_;
    std::vector<uint32_t> route_index_;
};

/// What the binding side believes a region to be.
struct RegionExpectation {
    SchemaId schema{};
    uint64_t generation = 0;
    uint64_t max_length = 0;
    uint32_t role = 0;
    uint32_t writer = 0;
};

/// A byte range [start, end) relative to the start of the mapping.
struct ByteRange {
    uint64_t start = 0;
    uint64_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

struct ReaderSlotBinding {
    uint64_t generation = 0;
    RoleId role;
    uint32_t payload_capacity = 0;
    uint32_t slot = 0;
    uint32_t slot_count = 0;
};

struct WriterSlotBinding {
    ReaderSlotBinding slot;
    RoleId acknowledgement_owner;
    uint32_t acknowledgement_index = 0;
};

struct AcknowledgementBinding {
    uint64_t generation = 0;
    RoleId owner;
    RoleId target;
    uint32_t target_slot = 0;
    uint32_t index = 0;
};

/// A region checked byte for byte against the set it belongs to, before its first publication.
class ValidatedRegionLayout {
  public:
    /// `bytes` is the whole mapping (or a private copy of all of it); its size is the mapped length.
    [[nodiscard]] static base::Result<ValidatedRegionLayout, LayoutError> validate(std::span<const uint8_t> bytes,
                                                                                   const RegionExpectation& expected,
                                                                                   const RegionSetLayout& set);

    [[nodiscard]] bool matches_topology(const RegionSetLayout& set) const;
    [[nodiscard]] base::Result<ByteRange, LayoutError> slot_payload_range(uint32_t slot, uint64_t length) const;
    [[nodiscard]] base::Result<ReaderSlotBinding, LayoutError> reader_slot_binding(uint32_t slot) const;
    [[nodiscard]] base::Result<WriterSlotBinding, LayoutError> writer_slot_binding(
        const AcknowledgementRoute& route) const;
    [[nodiscard]] base::Result<AcknowledgementBinding, LayoutError> acknowledgement_writer_binding(
        const AcknowledgementRoute& route) const;

    [[nodiscard]] const RegionLayout& header() const { return header_; }
    [[nodiscard]] uint64_t mapped_length() const { return mapped_length_; }
    [[nodiscard]] ByteRange acknowledgement_area() const { return acknowledgement_area_; }
    [[nodiscard]] ByteRange slot_area() const { return slot_area_; }

  private:
    std::vector<AcknowledgementRoute> routes_;
    RegionLayout header_;
    ByteRange acknowledgement_area_;
    ByteRange slot_area_;
    uint64_t mapped_length_ = 0;
};

}  // namespace tunla_core
