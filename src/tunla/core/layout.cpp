/*
 * Computes how shared memory regions are laid out, writes that layout into a region's bytes, and
 * checks mapped bytes against it before handing out slot and word bindings.
 * RegionSetLayout::calculate turns role specs and routes into regions; encode_into stamps one
 * region; ValidatedRegionLayout::validate reads the stamp back and compares it with what the
 * reader expects and what the set declares. A region is a 128-byte header, then one 64-byte word
 * per acknowledgement, then the slots. Encoding and checking share the same offsets, so a format
 * change has to reach both.
 */
#include "tunla/core/layout.h"

#include <algorithm>
#include <new>
#include <string>

#include "base/invariant.h"
#include "tunla/core/bytes.h"

namespace tunla_core {

namespace {

// Header field offsets.
constexpr size_t kMagicAt = 0;
// Each field starts where the one before it ends: the schema takes the 32 bytes from 24 to 56 and
// the generation the next 8. encode_into writes at these offsets and read_header reads at them, so
// moving one breaks exchange with a peer that still uses the earlier number.
constexpr size_t kMajorAt = 8;
constexpr size_t kMinorAt = 10;
constexpr size_t kHeaderSizeAt = 12;
constexpr size_t kTotalSizeAt = 16;
constexpr size_t kSchemaAt = 24;
constexpr size_t kGenerationAt = 56;
constexpr size_t kRoleAt = 64;
constexpr size_t kWriterAt = 68;
constexpr size_t kAcknowledgementOffsetAt = 72;
constexpr size_t kAcknowledgementCountAt = 80;
constexpr size_t kAcknowledgementStrideAt = 84;
constexpr size_t kSlotOffsetAt = 88;
constexpr size_t kSlotCountAt = 96;
constexpr size_t kSlotStrideAt = 100;
constexpr size_t kPayloadCapacityAt = 104;
// 108 + 20 = 128, so the reserved bytes fill the header to its end. encode_into leaves them zero
// and check_fixed_header refuses a header in which one is set.
constexpr size_t kReservedAt = 108;
constexpr size_t kReservedLength = 20;

constexpr uint16_t kMajorVersion = 1;
constexpr uint16_t kMinorVersion = 0;

// The two numbers have no fixed meaning: each kind gives them its own, and LayoutError::message
// prints them accordingly, so the argument order at a call must fit the sentence there.
LayoutError error(LayoutError::Kind kind, uint64_t first = 0, uint64_t second = 0) {
    return LayoutError{kind, first, second};
}

/// Payload plus the slot header, rounded up to a whole number of 64-byte lines.
uint64_t stride_for(uint64_t payload_capacity) {
    // The 127 is the 64-byte slot header plus 63 for rounding up, and the mask drops the
    // remainder. A capacity of 64 gives 191, masked to 128; a capacity of 65 gives 192, which
    // stays 192.
    return (payload_capacity + 127) & ~uint64_t{63};
}

bool valid_writer(uint32_t writer) {
    return writer == static_cast<uint32_t>(WriterSide::Coordinator) ||
           writer == static_cast<uint32_t>(WriterSide::Receiver);
}

/// Every field that must agree between a region and the set's description of its role.
bool same_geometry(const RegionLayout& a, const RegionLayout& b) {
    // The role is not compared because both callers have already looked up the declared region by
    // the header's role. A geometry field added to RegionLayout has to be added here too, or
    // regions that differ in it would still match.
    return a.total_size == b.total_size && a.generation == b.generation && a.writer_side == b.writer_side &&
           a.acknowledgement_offset == b.acknowledgement_offset && a.acknowledgement_count == b.acknowledgement_count &&
           a.acknowledgement_stride == b.acknowledgement_stride && a.slot_offset == b.slot_offset &&
           a.slot_count == b.slot_count && a.slot_stride == b.slot_stride && a.payload_capacity == b.payload_capacity &&
           a.schema == b.schema;
}

// Derives one region's numbers from its spec. With 2 acknowledgement words, 4 slots and a payload
// capacity of 100, the stride is 227 masked down to 192, the slots start at 128 + 2 * 64 = 256 and
// take 768 bytes, and the total is 1024.
base::Result<RegionLayout, LayoutError> region_for(const SchemaId& schema, uint64_t generation,
                                                   const RegionRoleSpec& spec, const RegionLayoutLimits& limits) {
    using K = LayoutError::Kind;
    if (spec.slot_count == 0 || spec.payload_capacity == 0) {
        return base::fail(error(K::EmptySlots));
    }
    if (spec.acknowledgement_count > limits.max_acknowledgements || spec.slot_count > limits.max_slots ||
        spec.payload_capacity > limits.max_payload) {
        return base::fail(error(K::LimitExceeded));
    }
    // The stride is kept in 64 bits until the capacity has been compared with
    // kLargestPayloadCapacity; the 32-bit cast comes after that. A stride and a slot count both
    // near 2^32 can exceed 64 bits, hence the checked multiplication.
    uint64_t stride = stride_for(spec.payload_capacity);
    uint64_t slots_bytes = 0;
    if (__builtin_mul_overflow(stride, uint64_t{spec.slot_count}, &slots_bytes)) {
        return base::fail(error(K::Overflow));
    }
    uint64_t slot_offset = kRegionHeaderSize + kAcknowledgementStride * uint64_t{spec.acknowledgement_count};
    uint64_t total = 0;
    if (__builtin_add_overflow(slot_offset, slots_bytes, &total)) {
        return base::fail(error(K::Overflow));
    }
    // The total is compared with the limit after both overflow checks, since a wrapped sum could
    // look small enough to pass.
    if (spec.payload_capacity > kLargestPayloadCapacity || total > limits.max_region_bytes) {
        return base::fail(error(K::LimitExceeded));
    }
    // acknowledgement_offset and acknowledgement_stride are not set here and keep the values of a
    // default RegionLayout. check_geometry later demands 128 and 64 for them.
    RegionLayout layout;
    layout.schema = schema;
    layout.total_size = total;
    layout.generation = generation;
    layout.slot_offset = slot_offset;
    layout.role = spec.role;
    layout.writer_side = spec.writer;
    layout.acknowledgement_count = spec.acknowledgement_count;
    layout.slot_count = spec.slot_count;
    layout.slot_stride = static_cast<uint32_t>(stride);
    layout.payload_capacity = spec.payload_capacity;
    return layout;
}

}  // namespace

std::string LayoutError::message() const {
    using K = Kind;
    // For kinds that compare two values, first is what was needed or expected and second is what
    // was found. StaleGeneration with 7 expected and 5 in the header therefore prints second
    // before first: generation 5 where generation 7 was expected.
    const std::string a = std::to_string(first);
    const std::string b = std::to_string(second);
    switch (kind) {
        case K::Overflow:
            return "A shared region size or offset does not fit in 64 bits.";
        case K::AllocationFailed:
            return "There was not enough memory to describe the shared regions.";
        case K::ZeroGeneration:
            return "A shared region set needs a generation other than zero.";
        case K::EmptyRegionSet:
            return "A shared region set needs at least one region.";
        case K::DuplicateRole:
            return "Two shared regions share the role RoleId(" + a + ").";
        case K::LimitExceeded:
            return "A shared region exceeds the slot, acknowledgement, payload or size limit.";
        case K::EmptySlots:
            return "A shared region needs at least one slot and a payload capacity above zero.";
        case K::MappingTooSmall:
            return "A shared region needs " + a + " bytes but only " + b + " are mapped.";
        case K::BadMagic:
            return "A shared region does not start with the region header magic.";
        case K::BadVersion:
            return "A shared region has header version " + a + "." + b + "; only 1.0 is understood.";
        case K::BadHeaderSize:
            return "A shared region announces a header of " + a + " bytes instead of 128.";
        case K::SchemaMismatch:
            return "A shared region belongs to another schema.";
        case K::StaleGeneration:
            return "A shared region is of generation " + b + " where generation " + a + " was expected.";
        case K::UnexpectedRole:
            return "A shared region has role RoleId(" + b + ") where RoleId(" + a + ") was expected.";
        case K::UnexpectedWriter:
            return "A shared region names an unexpected writer.";
        case K::ReservedFieldSet:
            return "A shared region header has a reserved byte set.";
        case K::BadTotalSize:
            return "A shared region's total size does not agree with its mapping or its slots.";
        case K::BadAcknowledgementLayout:
            return "A shared region's acknowledgement area is not at offset 128 with 64-byte words.";
        case K::AcknowledgementNotZero:
            return "A shared region's acknowledgement area is not zero.";
        case K::BadSlotLayout:
            return "A shared region's slots do not start right after its acknowledgement words.";
        case K::SlotMetadataNotInitialized:
            return "A shared region's slot headers are not freshly initialised.";
        case K::BadSlotStride:
            return "A shared region's slot stride does not fit its payload capacity.";
        case K::RangeOutOfBounds:
            return "A computed range leaves its shared region area.";
        case K::SlotOutOfBounds:
            return "Slot " + a + " does not exist in a region of " + b + " slots.";
        case K::AcknowledgementOutOfBounds:
            return "Acknowledgement word " + a + " does not exist in a region of " + b + " words.";
        case K::PayloadOutOfBounds:
            return "A payload of " + a + " bytes exceeds the slot capacity of " + b + " bytes.";
        case K::CapabilityPaddingNotZero:
            return "The bytes after a shared region's last slot are not zero.";
        case K::InvalidAcknowledgementRoute:
            return "An acknowledgement route names an unknown region, slot or word, or joins regions of one writer.";
        case K::DuplicateAcknowledgementRoute:
            return "Two acknowledgement routes serve the same slot or use the same word.";
        case K::IncompleteAcknowledgementRoutes:
            return "The acknowledgement routes do not cover every slot and every word exactly once.";
        case K::RouteRegionMismatch:
            return "An acknowledgement route is used with a region it does not belong to.";
        case K::TopologyMismatch:
            return "A shared region does not match the region set it is bound to.";
    }
    // Reached when kind holds a value that no case names. As the switch has no default label,
    // compilers that warn about unhandled enumerators can point out a kind added without a
    // sentence.
    return "The shared region layout is invalid.";
}

// read_header stores whatever number the mapped bytes hold, so a header read that way must pass
// check_expectation before this is called on it.
WriterSide RegionLayout::writer() const {
    // Construction accepts only the two valid sides, so any other stored value is a broken invariant.
    base::invariant(valid_writer(writer_side), "a region layout's writer side is 1 or 2");
    return static_cast<WriterSide>(writer_side);
}

// Writes the complete initial image of a region and wipes what its first total_size bytes held, so
// it must not run on a region already in use. Bytes past total_size are left alone, while
// check_geometry wants them zero, so a larger mapping has to come with a zeroed tail.
base::Result<void, LayoutError> RegionLayout::encode_into(std::span<uint8_t> bytes) const {
    if (bytes.size() < total_size) {
        return base::fail(error(LayoutError::Kind::MappingTooSmall, total_size, bytes.size()));
    }
    // The fill has to come before the fields. It also supplies the zeros that validation looks for
    // in the reserved bytes, the acknowledgement words and the rest of each slot header.
    std::fill_n(bytes.begin(), total_size, uint8_t{0});
    std::copy(kRegionMagic.begin(), kRegionMagic.end(), bytes.begin() + kMagicAt);
    store_le<uint16_t>(bytes, kMajorAt, kMajorVersion);
    store_le<uint16_t>(bytes, kMinorAt, kMinorVersion);
    store_le<uint32_t>(bytes, kHeaderSizeAt, kRegionHeaderSize);
    store_le<uint64_t>(bytes, kTotalSizeAt, total_size);
    std::copy(schema.begin(), schema.end(), bytes.begin() + kSchemaAt);
    store_le<uint64_t>(bytes, kGenerationAt, generation);
    store_le<uint32_t>(bytes, kRoleAt, role);
    store_le<uint32_t>(bytes, kWriterAt, writer_side);
    store_le<uint64_t>(bytes, kAcknowledgementOffsetAt, acknowledgement_offset);
    store_le<uint32_t>(bytes, kAcknowledgementCountAt, acknowledgement_count);
    store_le<uint32_t>(bytes, kAcknowledgementStrideAt, acknowledgement_stride);
    store_le<uint64_t>(bytes, kSlotOffsetAt, slot_offset);
    store_le<uint32_t>(bytes, kSlotCountAt, slot_count);
    store_le<uint32_t>(bytes, kSlotStrideAt, slot_stride);
    store_le<uint32_t>(bytes, kPayloadCapacityAt, payload_capacity);
    // Each slot header begins with the generation. With slots starting at 256 and a stride of 192,
    // slot 2 gets it at byte 640. The 64-bit counter keeps the product with the stride in 64 bits.
    for (uint64_t slot = 0; slot < slot_count; ++slot) {
        store_le<uint64_t>(bytes, slot_offset + slot * slot_stride, generation);
    }
    return {};
}

// Builds the regions, then the routes that refer to them, then a sorted index over the routes. On
// success, slots and acknowledgement words are paired one to one across the set. Since a region
// has at least one slot and a route must join two regions with different writers, a set of a
// single region cannot succeed.
base::Result<RegionSetLayout, LayoutError> RegionSetLayout::calculate(const SchemaId& schema, uint64_t generation,
                                                                      std::span<const RegionRoleSpec> roles,
                                                                      std::span<const AcknowledgementRouteSpec> routes,
                                                                      const RegionLayoutLimits& limits) {
    using K = LayoutError::Kind;
    if (generation == 0) {
        return base::fail(error(K::ZeroGeneration));
    }
    if (roles.empty()) {
        return base::fail(error(K::EmptyRegionSet));
    }
    RegionSetLayout set;
    // Room for all three lists is taken here, so the push_back calls below stay within capacity
    // and need no memory outside the try block.
    try {
        set.regions_.reserve(roles.size());
        set.routes_.reserve(routes.size());
        set.route_index_.reserve(routes.size());
    } catch (const std::bad_alloc&) {
        return base::fail(error(K::AllocationFailed));
    }

    for (const RegionRoleSpec& spec : roles) {
        // Roles must be unique because region() returns the first match, which would hide a later
        // region of the same role.
        bool repeated = std::any_of(set.regions_.begin(), set.regions_.end(),
                                    [&](const RegionLayout& earlier) { return earlier.role == spec.role; });
        if (repeated) {
            return base::fail(error(K::DuplicateRole, spec.role));
        }
        set.regions_.push_back(TRY(region_for(schema, generation, spec, limits)));
    }

    uint64_t total_slots = 0;
    uint64_t total_words = 0;
    for (const RegionLayout& region : set.regions_) {
        if (__builtin_add_overflow(total_slots, uint64_t{region.slot_count}, &total_slots) ||
            __builtin_add_overflow(total_words, uint64_t{region.acknowledgement_count}, &total_words)) {
            return base::fail(error(K::Overflow));
        }
    }
    // One region with 2 slots and 1 word and another with 1 slot and 2 words add up to 3 of each,
    // so exactly 3 routes are needed. The loop below refuses slots and words that are out of range
    // or repeated, so with equal counts none can be left without a route.
    if (routes.size() != total_slots || routes.size() != total_words) {
        return base::fail(error(K::IncompleteAcknowledgementRoutes));
    }

    for (const AcknowledgementRoute& route : routes) {
        const RegionLayout* owner = set.region(RoleId{route.owner});
        const RegionLayout* target = set.region(RoleId{route.target});
        // The null tests must stay in front, as the later conditions read through both pointers.
        // The owner holds the acknowledgement word and the target holds the slot; their writers
        // must differ, so the word lies in a region written by the side that does not write the
        // slot.
        if (owner == nullptr || target == nullptr || owner == target || owner->writer_side == target->writer_side ||
            route.slot >= target->slot_count || route.index >= owner->acknowledgement_count) {
            return base::fail(error(K::InvalidAcknowledgementRoute));
        }
        bool duplicate = std::any_of(set.routes_.begin(), set.routes_.end(), [&](const AcknowledgementRoute& r) {
            return (r.target == route.target && r.slot == route.slot) ||
                   (r.owner == route.owner && r.index == route.index);
        });
        if (duplicate) {
            return base::fail(error(K::DuplicateAcknowledgementRoute));
        }
        set.routes_.push_back(route);
    }

    for (uint32_t i = 0; i < set.routes_.size(); ++i) {
        set.route_index_.push_back(i);
    }
    // routes_ keeps the caller's order and the index alone is sorted, by target role and then
    // slot. acknowledgement_route searches by the same pair, so the two comparisons have to change
    // together. Repeated pairs were refused above, so there are no ties.
    std::sort(set.route_index_.begin(), set.route_index_.end(), [&](uint32_t a, uint32_t b) {
        const auto& ra = set.routes_[a];
        const auto& rb = set.routes_[b];
        return std::pair(ra.target, ra.slot) < std::pair(rb.target, rb.slot);
    });
    return set;
}

// Gives null for a role that is not in the set. The pointer leads into regions_, so it must not be
// used once the set is gone.
const RegionLayout* RegionSetLayout::region(RoleId role) const {
    for (const RegionLayout& region : regions_) {
        if (region.role == role.value) {
            return &region;
        }
    }
    return nullptr;
}

const AcknowledgementRoute* RegionSetLayout::acknowledgement_route(RoleId target, uint32_t slot) const {
    auto key = std::pair(target.value, slot);
    // The search gives the first route not below the key, which may belong to another slot. With
    // routes for (1, 0), (1, 1) and (3, 0), asking for (2, 0) lands on (3, 0), and the closing
    // comparison turns that into null.
    auto found = std::lower_bound(route_index_.begin(), route_index_.end(), key, [&](uint32_t at, const auto& k) {
        return std::pair(routes_[at].target, routes_[at].slot) < k;
    });
    if (found == route_index_.end()) {
        return nullptr;
    }
    const AcknowledgementRoute& route = routes_[*found];
    return std::pair(route.target, route.slot) == key ? &route : nullptr;
}

namespace {

using LayoutKind = LayoutError::Kind;

/// The fixed fields of a region header: its magic, version and size, and reserved bytes left zero.
base::Result<void, LayoutError> check_fixed_header(std::span<const uint8_t> bytes) {
    using K = LayoutKind;
    // This has to come first: load_le and the magic comparison do no bounds checks, and all_zero
    // subtracts its offset from the size. Once it holds, the header can be read up to its end at
    // byte 128.
    if (bytes.size() < kRegionHeaderSize) {
        return base::fail(error(K::MappingTooSmall, kRegionHeaderSize, bytes.size()));
    }
    if (!std::equal(kRegionMagic.begin(), kRegionMagic.end(), bytes.begin() + kMagicAt)) {
        return base::fail(error(K::BadMagic));
    }
    auto major = load_le<uint16_t>(bytes, kMajorAt);
    auto minor = load_le<uint16_t>(bytes, kMinorAt);
    // Both numbers must match exactly, so a header with a higher minor version is refused too.
    if (major != kMajorVersion || minor != kMinorVersion) {
        return base::fail(error(K::BadVersion, major, minor));
    }
    auto header_size = load_le<uint32_t>(bytes, kHeaderSizeAt);
    if (header_size != kRegionHeaderSize) {
        return base::fail(error(K::BadHeaderSize, header_size));
    }
    if (!all_zero(bytes, kReservedAt, kReservedLength)) {
        return base::fail(error(K::ReservedFieldSet));
    }
    return {};
}

// Copies the fields without judging them and without bounds checks, so check_fixed_header must
// have passed. The later checks work on this copy, which also ends up in the result, so the header
// values that were checked are the ones that are kept.
RegionLayout read_header(std::span<const uint8_t> bytes) {
    RegionLayout header;
    std::copy_n(bytes.begin() + kSchemaAt, header.schema.size(), header.schema.begin());
    header.total_size = load_le<uint64_t>(bytes, kTotalSizeAt);
    header.generation = load_le<uint64_t>(bytes, kGenerationAt);
    header.role = load_le<uint32_t>(bytes, kRoleAt);
    header.writer_side = load_le<uint32_t>(bytes, kWriterAt);
    header.acknowledgement_offset = load_le<uint64_t>(bytes, kAcknowledgementOffsetAt);
    header.acknowledgement_count = load_le<uint32_t>(bytes, kAcknowledgementCountAt);
    header.acknowledgement_stride = load_le<uint32_t>(bytes, kAcknowledgementStrideAt);
    header.slot_offset = load_le<uint64_t>(bytes, kSlotOffsetAt);
    header.slot_count = load_le<uint32_t>(bytes, kSlotCountAt);
    header.slot_stride = load_le<uint32_t>(bytes, kSlotStrideAt);
    header.payload_capacity = load_le<uint32_t>(bytes, kPayloadCapacityAt);
    return header;
}

/// The header is the region the reader expects: its schema, generation, role and writer, within its length.
base::Result<void, LayoutError> check_expectation(const RegionLayout& header, const RegionExpectation& expected,
                                                  uint64_t length) {
    using K = LayoutKind;
    if (header.schema != expected.schema) {
        return base::fail(error(K::SchemaMismatch));
    }
    if (header.generation != expected.generation) {
        return base::fail(error(K::StaleGeneration, expected.generation, header.generation));
    }
    if (header.role != expected.role) {
        return base::fail(error(K::UnexpectedRole, expected.role, header.role));
    }
    if (!valid_writer(header.writer_side) || header.writer_side != expected.writer) {
        return base::fail(error(K::UnexpectedWriter));
    }
    // check_geometry relies on total_size being within the mapped length, both when it subtracts
    // the two and when it reads slots. The mapping may be longer than the region: 1024 bytes
    // inside 4096 pass if max_length allows 4096.
    if (length > expected.max_length || header.total_size > length) {
        return base::fail(error(K::BadTotalSize));
    }
    return {};
}

/// The acknowledgement area follows the header and the slots follow it, as the region set declares them, with
/// nothing written yet but the slots' generations. Gives the end of the acknowledgement area.
base::Result<uint64_t, LayoutError> check_geometry(std::span<const uint8_t> bytes, const RegionLayout& header,
                                                   const RegionSetLayout& set) {
    using K = LayoutKind;
    const uint64_t length = bytes.size();
    if (header.acknowledgement_offset != kRegionHeaderSize || header.acknowledgement_stride != kAcknowledgementStride) {
        return base::fail(error(K::BadAcknowledgementLayout));
    }
    // A 32-bit count times 64 plus 128 stays far below 2^64, so no overflow check is needed. Three
    // words end at 128 + 192 = 320.
    const uint64_t acknowledgement_end =
        kRegionHeaderSize + kAcknowledgementStride * uint64_t{header.acknowledgement_count};
    if (header.slot_offset != acknowledgement_end) {
        return base::fail(error(K::BadSlotLayout));
    }
    if (header.slot_count == 0 || header.payload_capacity == 0) {
        return base::fail(error(K::EmptySlots));
    }
    const RegionLayout* declared = set.region(RoleId{header.role});
    if (declared == nullptr || !same_geometry(*declared, header)) {
        return base::fail(error(K::TopologyMismatch));
    }
    // Must precede the scan below, which reads up to acknowledgement_end. total_size is already
    // known to fit the mapping.
    if (acknowledgement_end > header.total_size) {
        return base::fail(error(K::RangeOutOfBounds));
    }
    // A region that has been used is refused, either here for a word that is no longer zero or in
    // the slot loop for a changed slot header. Payload bytes are not looked at.
    if (!all_zero(bytes, kRegionHeaderSize, acknowledgement_end - kRegionHeaderSize)) {
        return base::fail(error(K::AcknowledgementNotZero));
    }
    // With 1024 bytes used of a 4096-byte mapping, the last 3072 must be zero. When the two
    // lengths are equal the range is empty and passes.
    if (!all_zero(bytes, header.total_size, length - header.total_size)) {
        return base::fail(error(K::CapabilityPaddingNotZero));
    }
    if (header.slot_stride != stride_for(header.payload_capacity)) {
        return base::fail(error(K::BadSlotStride));
    }
    uint64_t slots_bytes = 0;
    uint64_t slots_end = 0;
    if (__builtin_mul_overflow(uint64_t{header.slot_stride}, uint64_t{header.slot_count}, &slots_bytes) ||
        __builtin_add_overflow(header.slot_offset, slots_bytes, &slots_end)) {
        return base::fail(error(K::Overflow));
    }
    // Equality places the end of the last slot exactly at total_size, as in 256 + 4 * 192 = 1024,
    // which keeps the reads in the loop below inside the mapping.
    if (slots_end != header.total_size) {
        return base::fail(error(K::BadTotalSize));
    }
    for (uint64_t slot = 0; slot < header.slot_count; ++slot) {
        const uint64_t at = header.slot_offset + slot * header.slot_stride;
        if (load_le<uint64_t>(bytes, at) != header.generation || !all_zero(bytes, at + 8, kSlotHeaderSize - 8)) {
            return base::fail(error(K::SlotMetadataNotInitialized));
        }
    }
    return acknowledgement_end;
}

}  // namespace

// Runs the checks in the order their reads depend on each other: the fixed header makes the fields
// readable, the expectation bounds total_size, and the geometry check uses that bound. The result
// is filled in after all of them have passed.
base::Result<ValidatedRegionLayout, LayoutError> ValidatedRegionLayout::validate(std::span<const uint8_t> bytes,
                                                                                 const RegionExpectation& expected,
                                                                                 const RegionSetLayout& set) {
    // calculate refuses generation zero, so no set can declare a region with it, and such an
    // expectation is turned down before the bytes are read.
    if (expected.generation == 0) {
        return base::fail(error(LayoutKind::ZeroGeneration));
    }
    TRY(check_fixed_header(bytes));
    const RegionLayout header = read_header(bytes);
    TRY(check_expectation(header, expected, bytes.size()));
    const uint64_t acknowledgement_end = TRY(check_geometry(bytes, header, set));

    ValidatedRegionLayout validated;
    // The routes are copied, so the result does not depend on how long the set lives, and
    // matches_topology can later compare them with another set.
    try {
        validated.routes_.assign(set.routes().begin(), set.routes().end());
    } catch (const std::bad_alloc&) {
        return base::fail(error(LayoutKind::AllocationFailed));
    }
    validated.header_ = header;
    // Both ranges include their start and exclude their end: with 2 words and 4 slots of stride
    // 192 they are 128 to 256 and 256 to 1024.
    validated.acknowledgement_area_ = {kRegionHeaderSize, acknowledgement_end};
    validated.slot_area_ = {header.slot_offset, header.total_size};
    validated.mapped_length_ = bytes.size();
    return validated;
}

// Tells whether a set declares this region's geometry and the same routes. Other regions of the
// set are not compared, except as far as the routes name them.
bool ValidatedRegionLayout::matches_topology(const RegionSetLayout& set) const {
    const RegionLayout* declared = set.region(RoleId{header_.role});
    if (declared == nullptr || !same_geometry(*declared, header_)) {
        return false;
    }
    auto routes = set.routes();
    if (routes.size() != routes_.size()) {
        return false;
    }
    // The order of the routes does not matter. calculate refuses repeated routes, so with equal
    // counts, finding each stored route in the other set means both hold the same ones.
    return std::all_of(routes_.begin(), routes_.end(), [&](const AcknowledgementRoute& route) {
        return std::find(routes.begin(), routes.end(), route) != routes.end();
    });
}

// Gives the bytes of a payload of the given length, after the slot's header. With slots from 256
// and a stride of 192, slot 2 starts at 640, its payload at 704, and a length of 100 ends at 804.
// A length of zero gives an empty range at 704. If length and slot are both out of range, the
// length is reported.
base::Result<ByteRange, LayoutError> ValidatedRegionLayout::slot_payload_range(uint32_t slot, uint64_t length) const {
    using K = LayoutError::Kind;
    if (length > header_.payload_capacity) {
        return base::fail(error(K::PayloadOutOfBounds, length, header_.payload_capacity));
    }
    if (slot >= header_.slot_count) {
        return base::fail(error(K::SlotOutOfBounds, slot, header_.slot_count));
    }
    uint64_t offset = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t payload_start = 0;
    uint64_t payload_end = 0;
    if (__builtin_mul_overflow(uint64_t{header_.slot_stride}, uint64_t{slot}, &offset) ||
        __builtin_add_overflow(slot_area_.start, offset, &start) ||
        __builtin_add_overflow(start, uint64_t{header_.slot_stride}, &end) ||
        __builtin_add_overflow(start, kSlotHeaderSize, &payload_start) ||
        __builtin_add_overflow(payload_start, length, &payload_end)) {
        return base::fail(error(K::Overflow));
    }
    // Keeps the range from running into the next slot, independently of the capacity test above.
    if (payload_end > end) {
        return base::fail(error(K::RangeOutOfBounds));
    }
    return ByteRange{payload_start, payload_end};
}

// The binding names the slot by generation, role and number and holds no byte offset. The
// arithmetic confirms that the slot's start and end fit in 64 bits, and its results are then
// dropped.
base::Result<ReaderSlotBinding, LayoutError> ValidatedRegionLayout::reader_slot_binding(uint32_t slot) const {
    using K = LayoutError::Kind;
    if (slot >= header_.slot_count) {
        return base::fail(error(K::SlotOutOfBounds, slot, header_.slot_count));
    }
    uint64_t offset = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    if (__builtin_mul_overflow(uint64_t{header_.slot_stride}, uint64_t{slot}, &offset) ||
        __builtin_add_overflow(slot_area_.start, offset, &start) ||
        __builtin_add_overflow(start, uint64_t{header_.slot_stride}, &end)) {
        return base::fail(error(K::Overflow));
    }
    return ReaderSlotBinding{header_.generation, RoleId{header_.role}, header_.payload_capacity, slot,
                             header_.slot_count};
}

// For the side that fills slots: the route must target this region. The owner and word index are
// passed on as given, because their bound belongs to the owner's region, where
// acknowledgement_writer_binding checks it.
base::Result<WriterSlotBinding, LayoutError> ValidatedRegionLayout::writer_slot_binding(
    const AcknowledgementRoute& route) const {
    if (route.target != header_.role) {
        return base::fail(error(LayoutError::Kind::RouteRegionMismatch));
    }
    ReaderSlotBinding slot = TRY(reader_slot_binding(route.slot));
    return WriterSlotBinding{slot, RoleId{route.owner}, route.index};
}

// The counterpart for the region that holds the word: here the route's owner must be this region,
// and the route's slot is passed on without a bounds check because it belongs to the target
// region.
base::Result<AcknowledgementBinding, LayoutError> ValidatedRegionLayout::acknowledgement_writer_binding(
    const AcknowledgementRoute& route) const {
    using K = LayoutError::Kind;
    if (route.owner != header_.role) {
        return base::fail(error(K::RouteRegionMismatch));
    }
    if (route.index >= header_.acknowledgement_count) {
        return base::fail(error(K::AcknowledgementOutOfBounds, route.index, header_.acknowledgement_count));
    }
    uint64_t offset = 0;
    uint64_t word = 0;
    // Confirms that the word's offset fits in 64 bits; index 3 would lie at 128 + 3 * 64 = 320.
    // The offset itself is not part of the binding.
    if (__builtin_mul_overflow(uint64_t{route.index}, kAcknowledgementStride, &offset) ||
        __builtin_add_overflow(kRegionHeaderSize, offset, &word)) {
        return base::fail(error(K::Overflow));
    }
    return AcknowledgementBinding{header_.generation, RoleId{header_.role}, RoleId{route.target}, route.slot,
                                  route.index};
}

}  // namespace tunla_core
