// Regions bound to their mapping: find slots and acknowledgement words by index and run the slot protocol on them.
//
// A `ReaderRegion` is a region the peer writes: this side copies payloads out of it and reads the peer's
// acknowledgements of this side's slots from it. A `WriterRegion` is a region this side writes: it publishes
// payloads into it and keeps its own acknowledgements of the peer's slots in it. Every operation is a constant
// number of checks plus one payload copy, with no allocation, lock or system call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/result.h"
#include "tunla/core/layout.h"
#include "tunla/core/slot.h"

namespace tunla_core {

struct MappingError {
    enum class Kind : uint8_t {
        LengthMismatch,  // first: expected, second: actual
        Misaligned,
        Layout,  // layout
        Slot,    // slot
        PayloadLengthOverflow,
        BufferTooSmall,  // first: needed, second: available
        TopologyMismatch,
        MissingAcknowledgementRoute,  // first: role, second: slot
        Acknowledgement,              // acknowledgement
    };
    Kind kind = Kind::Misaligned;
    uint64_t first = 0;
    uint64_t second = 0;
    LayoutError layout{};
    SlotProtocolError slot{};
    AcknowledgementWriteError acknowledgement{};

    MappingError() = default;
    MappingError(Kind k, uint64_t a = 0, uint64_t b = 0) : kind(k), first(a), second(b) {}
    MappingError(const LayoutError& e) : kind(Kind::Layout), layout(e) {}
    MappingError(const SlotProtocolError& e) : kind(Kind::Slot), slot(e) {}
    MappingError(const AcknowledgementWriteError& e) : kind(Kind::Acknowledgement), acknowledgement(e) {}

    bool operator==(const MappingError&) const = default;
    [[nodiscard]] std::string message() const;
};

/// A mapping handed back because it could not be bound.
template <class Mapping>
struct Rejected {
    Mapping mapping;
    MappingError error;
};

/// Whether a validated region still belongs to `set`.
[[nodiscard]] base::Result<void, MappingError> validate_topology(const ValidatedRegionLayout& layout,
                                                                 const RegionSetLayout& set);

namespace mapping_detail {

/// Whether a mapping of `mapped_length` bytes can hold `layout`, and the layout still belongs to `set`.
[[nodiscard]] base::Result<void, MappingError> check_binding(uint64_t mapped_length,
                                                             const ValidatedRegionLayout& layout,
                                                             const RegionSetLayout& set);
/// Offsets of a slot header and of an acknowledgement word within the mapping, checked for 64-byte alignment of
/// the address they land on.
[[nodiscard]] base::Result<uint64_t, MappingError> slot_offset(const void* base, const ValidatedRegionLayout& layout,
                                                               uint32_t index);
[[nodiscard]] base::Result<uint64_t, MappingError> word_offset(const void* base, const ValidatedRegionLayout& layout,
                                                               uint32_t index);
[[nodiscard]] base::Result<const AcknowledgementRoute*, MappingError> route_for(const RegionSetLayout& set,
                                                                                RoleId target, uint32_t slot);
[[nodiscard]] base::Result<uint64_t, MappingError> word_for(const void* base, const ValidatedRegionLayout& layout,
                                                            const RegionSetLayout& set, RoleId target, uint32_t slot,
                                                            AcknowledgementBinding& binding);
/// Copies shared bytes one at a time with volatile loads that are never merged, widened or elided.
void copy_shared_bytes(const uint8_t* source, uint8_t* destination, uint64_t length);

}  // namespace mapping_detail

/// A region the peer writes. `Mapping` offers `const uint8_t* base() const` and `uint64_t length() const`.
template <class Mapping>
class ReaderRegion {
  public:
    [[nodiscard]] static std::expected<ReaderRegion, Rejected<Mapping>> create(
        Mapping mapping, ValidatedRegionLayout layout, std::shared_ptr<const RegionSetLayout> set) {
        if (auto bound = mapping_detail::check_binding(mapping.length(), layout, *set); !bound) {
            return std::unexpected(Rejected<Mapping>{std::move(mapping), bound.error()});
        }
        return ReaderRegion(std::move(mapping), std::move(layout), std::move(set));
    }

    [[nodiscard]] base::Result<ReaderSlot, MappingError> slot(uint32_t index) const {
        ReaderSlotBinding binding = TRY(layout_.reader_slot_binding(index));
        uint64_t at = TRY(mapping_detail::slot_offset(mapping_.base(), layout_, index));
        return TRY(ReaderSlot::bind(mapping_.base() + at, binding));
    }

    /// Copies the payload of sequence `sequence` out of slot `index`; its length, or an error after which the
    /// bytes in `destination` must be discarded.
    [[nodiscard]] base::Result<uint32_t, MappingError> copy_payload_into(uint32_t index, uint64_t sequence,
                                                                         std::span<uint8_t> destination) const {
        ReaderSlot reader = TRY(slot(index));
        SlotObservation observed = TRY(reader.observe(sequence));
        ByteRange range = TRY(layout_.slot_payload_range(index, observed.length));
        if (range.end - range.start > destination.size()) {
            return base::fail(
                MappingError(MappingError::Kind::BufferTooSmall, range.end - range.start, destination.size()));
        }
        mapping_detail::copy_shared_bytes(mapping_.base() + range.start, destination.data(), range.end - range.start);
        ReaderSlot again = TRY(slot(index));
        TRY(again.recheck(observed));
        return observed.length;
    }

    /// The peer's acknowledgement word, kept in this region, for slot `slot` of region `target`.
    [[nodiscard]] base::Result<AcknowledgementReader, MappingError> acknowledgement(RoleId target,
                                                                                    uint32_t slot) const {
        AcknowledgementBinding binding;
        uint64_t at = TRY(mapping_detail::word_for(mapping_.base(), layout_, *set_, target, slot, binding));
        return AcknowledgementReader(mapping_.base() + at, binding);
    }

    [[nodiscard]] const Mapping& mapping() const { return mapping_; }
    [[nodiscard]] const ValidatedRegionLayout& layout() const { return layout_; }

  private:
    ReaderRegion(Mapping mapping, ValidatedRegionLayout layout, std::shared_ptr<const RegionSetLayout> set)
        : mapping_(std::move(mapping)), layout_(std::move(layout)), set_(std::move(set)) {}
    Mapping mapping_;
    ValidatedRegionLayout layout_;
    std::shared_ptr<const RegionSetLayout> set_;
};

/// A region this side writes. `Mapping` offers `uint8_t* base() const` and `uint64_t length() const`.
template <class Mapping>
class WriterRegion {
  public:
    [[nodiscard]] static std::expected<WriterRegion, Rejected<Mapping>> create(
        Mapping mapping, ValidatedRegionLayout layout, std::shared_ptr<const RegionSetLayout> set) {
        if (auto bound = mapping_detail::check_binding(mapping.length(), layout, *set); !bound) {
            return std::unexpected(Rejected<Mapping>{std::move(mapping), bound.error()});
        }
        return WriterRegion(std::move(mapping), std::move(layout), std::move(set));
    }

    /// Publishes `payload` as sequence `sequence` in slot `index`. Reusing a slot needs the consumer's
    /// acknowledgement of its previous sequence, observed through the peer's region.
    [[nodiscard]] base::Result<void, MappingError> publish(
        uint32_t index, uint64_t sequence, const std::optional<AcknowledgementObservation>& acknowledgement,
        std::span<const uint8_t> payload) const {
        if (payload.size() > UINT32_MAX) {
            return base::fail(MappingError(MappingError::Kind::PayloadLengthOverflow));
        }
        ByteRange range = TRY(layout_.slot_payload_range(index, payload.size()));
        const RoleId role{layout_.header().role};
        const AcknowledgementRoute* route = set_->acknowledgement_route(role, index);
        if (route == nullptr) {
            return base::fail(MappingError(MappingError::Kind::MissingAcknowledgementRoute, role.value, index));
        }
        WriterSlotBinding binding = TRY(layout_.writer_slot_binding(*route));
        uint64_t at = TRY(mapping_detail::slot_offset(mapping_.base(), layout_, index));
        WriterSlot writer = TRY(WriterSlot::bind(mapping_.base() + at, binding));
        PublishReservation reservation = TRY(writer.prepare_publish(sequence, acknowledgement));
        // Only this process writes these bytes, so an ordinary copy is enough; the sequence store publishes them.
        std::copy(payload.begin(), payload.end(), mapping_.base() + range.start);
        TRY(reservation.publish(static_cast<uint32_t>(payload.size())));
        return {};
    }

    /// This side's acknowledgement word, kept in this region, for slot `slot` of the peer's region `target`.
    [[nodiscard]] base::Result<AcknowledgementWriter, MappingError> acknowledgement(RoleId target,
                                                                                    uint32_t slot) const {
        AcknowledgementBinding binding;
        uint64_t at = TRY(mapping_detail::word_for(mapping_.base(), layout_, *set_, target, slot, binding));
        return AcknowledgementWriter(mapping_.base() + at, binding);
    }

    [[nodiscard]] const Mapping& mapping() const { return mapping_; }
    [[nodiscard]] const ValidatedRegionLayout& layout() const { return layout_; }

  private:
    WriterRegion(Mapping mapping, ValidatedRegionLayout layout, std::shared_ptr<const RegionSetLayout> set)
        : mapping_(std::move(mapping)), layout_(std::move(layout)), set_(std::move(set)) {}
    Mapping mapping_;
    ValidatedRegionLayout layout_;
    std::shared_ptr<const RegionSetLayout> set_;
};

}  // namespace tunla_core
