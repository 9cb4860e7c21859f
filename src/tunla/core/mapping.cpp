#include "tunla/core/mapping.h"

namespace tunla_core {

namespace {

constexpr uint64_t kLine = 64;

base::Result<uint64_t, MappingError> line_in_area(const void* base, ByteRange area, uint64_t stride, uint32_t index,
                                                  uint32_t count, LayoutError::Kind out_of_bounds) {
    using K = LayoutError::Kind;
    if (index >= count) {
        return base::fail(MappingError(LayoutError{out_of_bounds, index, count}));
    }
    uint64_t offset = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    if (__builtin_mul_overflow(stride, uint64_t{index}, &offset) ||
        __builtin_add_overflow(area.start, offset, &start) || __builtin_add_overflow(start, stride, &end)) {
        return base::fail(MappingError(LayoutError{K::Overflow}));
    }
    if (stride < kLine || start >= end || end > area.end) {
        return base::fail(MappingError(LayoutError{K::RangeOutOfBounds}));
    }
    if ((reinterpret_cast<uintptr_t>(base) + start) % kLine != 0) {
        return base::fail(MappingError(MappingError::Kind::Misaligned));
    }
    return start;
}

}  // namespace

std::string MappingError::message() const {
    switch (kind) {
        case Kind::LengthMismatch:
            return "A shared mapping is " + std::to_string(second) + " bytes long where its region was validated at " +
                   std::to_string(first) + " bytes.";
        case Kind::Misaligned:
            return "A slot header or acknowledgement word is not on a 64-byte boundary.";
        case Kind::Layout:
            return layout.message();
        case Kind::Slot:
            return slot.message();
        case Kind::PayloadLengthOverflow:
            return "A payload is longer than 4294967295 bytes.";
        case Kind::BufferTooSmall:
            return "A payload of " + std::to_string(first) + " bytes does not fit a buffer of " +
                   std::to_string(second) + " bytes.";
        case Kind::TopologyMismatch:
            return "A shared region does not match the region set it is bound to.";
        case Kind::MissingAcknowledgementRoute:
            return "No acknowledgement word serves slot " + std::to_string(second) + " of RoleId(" +
                   std::to_string(first) + ").";
        case Kind::Acknowledgement:
            return acknowledgement.message();
    }
    return "A shared region could not be used.";
}

base::Result<void, MappingError> validate_topology(const ValidatedRegionLayout& layout, const RegionSetLayout& set) {
    if (!layout.matches_topology(set)) {
        return base::fail(MappingError(MappingError::Kind::TopologyMismatch));
    }
    return {};
}

namespace mapping_detail {

base::Result<void, MappingError> check_binding(uint64_t mapped_length, const ValidatedRegionLayout& layout,
                                               const RegionSetLayout& set) {
    if (mapped_length != layout.mapped_length()) {
        return base::fail(MappingError(MappingError::Kind::LengthMismatch, layout.mapped_length(), mapped_length));
    }
    return validate_topology(layout, set);
}

base::Result<uint64_t, MappingError> slot_offset(const void* base, const ValidatedRegionLayout& layout,
                                                 uint32_t index) {
    const RegionLayout& header = layout.header();
    return line_in_area(base, layout.slot_area(), header.slot_stride, index, header.slot_count,
                        LayoutError::Kind::SlotOutOfBounds);
}

base::Result<uint64_t, MappingError> word_offset(const void* base, const ValidatedRegionLayout& layout,
                                                 uint32_t index) {
    const RegionLayout& header = layout.header();
    return line_in_area(base, layout.acknowledgement_area(), kAcknowledgementStride, index,
                        header.acknowledgement_count, LayoutError::Kind::AcknowledgementOutOfBounds);
}

base::Result<const AcknowledgementRoute*, MappingError> route_for(const RegionSetLayout& set, RoleId target,
                                                                  uint32_t slot) {
    const AcknowledgementRoute* route = set.acknowledgement_route(target, slot);
    if (route == nullptr) {
        return base::fail(MappingError(MappingError::Kind::MissingAcknowledgementRoute, target.value, slot));
    }
    return route;
}

base::Result<uint64_t, MappingError> word_for(const void* base, const ValidatedRegionLayout& layout,
                                              const RegionSetLayout& set, RoleId target, uint32_t slot,
                                              AcknowledgementBinding& binding) {
    const AcknowledgementRoute* route = TRY(route_for(set, target, slot));
    binding = TRY(layout.acknowledgement_writer_binding(*route));
    return TRY(word_offset(base, layout, route->index));
}

void copy_shared_bytes(const uint8_t* source, uint8_t* destination, uint64_t length) {
    const volatile uint8_t* from = source;
    for (uint64_t i = 0; i < length; ++i) {
        destination[i] = from[i];
    }
}

}  // namespace mapping_detail

}  // namespace tunla_core
