/*
 * Turns a platform mapping and a lease reservation into a movable handle, then lets that handle be
 * consumed into a region for the slot protocol. Creation goes through one shared check, which
 * completes the reservation only for a usable mapping. Binding moves the handle to the heap inside
 * a bound mapping, so the region keeps both the memory and its lease alive; a refused bind hands
 * the handle back. Reads by offset are gated on the lease state and copied bytewise, while the
 * writer side exposes its bytes for inspection before binding.
 */
#include "tunla/regions/active.h"

#include "base/invariant.h"

extern "C" __attribute__((noinline, visibility("hidden"))) void tunla_0_4_0_vnext_v1_external_read(const void* source,
                                                                                                   void* destination,
                                                                                                   size_t length) {
    // Only the source is volatile: the peer may change it during the copy, so each byte is loaded
    // exactly once, in index order. The destination is ordinary memory.
    const volatile uint8_t* from = static_cast<const volatile uint8_t*>(source);
    uint8_t* to = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < length; ++i) {
        to[i] = from[i];
    }
}

namespace tunla::regions {

namespace {

bool is_live(uint8_t state) {
    return state == static_cast<uint8_t>(LeaseState::Live) || state == kNoLease;
}

// Checks the mapping and completes the reservation with the full mapped length, not the usable
// one: with 5000 usable bytes in a mapping of 8192, the lease is completed with 8192. The zero
// test on the page size must stay ahead of the modulo, which would otherwise divide by zero.
template <class Owner>
base::Result<RegionLease, ResourceError> lease_for(const Owner& owner, uint64_t usable_length,
                                                   LeaseReservation reservation) {
    const bool valid = usable_length != 0 && owner.len() >= usable_length && owner.page_size() != 0 &&
                       reinterpret_cast<uintptr_t>(owner.as_ptr()) % owner.page_size() == 0;
    if (!valid) {
        return base::fail(ResourceError{ResourceError::Kind::InvalidMapping});
    }
    // Must be `if constexpr`, since a read owner has no `as_mut_ptr`. Equal pointers ensure that
    // the bytes shown by `mapped_bytes` are the ones `bind` later hands out for writing.
    if constexpr (std::is_same_v<Owner, ActiveWriteOwner>) {
        if (owner.as_ptr() != owner.as_mut_ptr()) {
            return base::fail(ResourceError{ResourceError::Kind::InvalidMapping});
        }
    }
    return std::move(reservation).complete(owner.len());
}

}  // namespace

// The mapping is released before the lease, so the accounting never shows a region gone that is still mapped.
// Members are destroyed in reverse order: the mapping first, then the lease.
struct ActiveReader::Leased {
    RegionLease lease;
    std::unique_ptr<ActiveReadOwner> mapping;
    [[nodiscard]] uint8_t liveness_state() const { return static_cast<uint8_t>(lease.state()); }
};

// Keep the fields in this order here too; swapped, the lease would go back while the region is
// still mapped.
struct ActiveWriter::Leased {
    RegionLease lease;
    std::unique_ptr<ActiveWriteOwner> mapping;
};

BoundReadMapping::BoundReadMapping(const uint8_t* base, std::unique_ptr<ActiveReader> reader)
    : base_(base), reader_(std::move(reader)) {}
// Reports the usable length, so any mapped tail beyond it stays hidden from the slot protocol.
uint64_t BoundReadMapping::length() const {
    return reader_->usable_length();
}

BoundWriteMapping::BoundWriteMapping(uint8_t* base, std::unique_ptr<ActiveWriter> writer)
    : base_(base), writer_(std::move(writer)) {}
uint64_t BoundWriteMapping::length() const {
    return writer_->usable_length();
}

ActiveReader::ActiveReader(std::unique_ptr<Leased> leased, uint64_t usable_length, uint8_t guard_policy)
    : leased_(std::move(leased)), usable_length_(usable_length), guard_policy_(guard_policy) {}
// Defaulted here because `Leased` is complete only in this file. A moved-from handle has a null
// `leased_`, so only destroy it or assign to it.
ActiveReader::ActiveReader(ActiveReader&&) noexcept = default;
ActiveReader& ActiveReader::operator=(ActiveReader&&) noexcept = default;
ActiveReader::~ActiveReader() = default;

base::Result<ActiveReader, ResourceError> ActiveReader::new_leased(std::unique_ptr<ActiveReadOwner> owner,
                                                                   uint64_t usable_length, LeaseReservation reservation,
                                                                   uint8_t guard_policy) {
    // Runs while `owner` is still held here; a failure returns at once and drops the mapping with
    // it.
    RegionLease lease = TRY(lease_for(*owner, usable_length, std::move(reservation)));
    auto leased = std::make_unique<Leased>(Leased{std::move(lease), std::move(owner)});
    return ActiveReader(std::move(leased), usable_length, guard_policy);
}

std::expected<tunla_core::ReaderRegion<BoundReadMapping>, BindRejected<ActiveReader>> ActiveReader::bind(
    tunla_core::ValidatedRegionLayout layout, std::shared_ptr<const tunla_core::RegionSetLayout> set) && {
    // Fetched before `*this` is moved from below. The address stays good because the move
    // transfers only the pointer to `Leased`, not the mapping itself.
    const uint8_t* base = leased_->mapping->as_ptr();
    base::invariant(base != nullptr, "active mapping base is never null");
    BoundReadMapping mapping(base, std::make_unique<ActiveReader>(std::move(*this)));
    auto region =
        tunla_core::ReaderRegion<BoundReadMapping>::create(std::move(mapping), std::move(layout), std::move(set));
    if (!region) {
        auto& rejected = region.error();
        // The rejected mapping still owns the reader, so moving it out returns the same mapping
        // and lease to the caller, who may try again or drop them.
        return std::unexpected(BindRejected<ActiveReader>{std::move(*rejected.mapping.reader_), rejected.error});
    }
    return std::move(region).value();
}

ReadOutcome ActiveReader::read_into(uint64_t offset, std::span<uint8_t> destination) const {
    // Tested before the range, so an out-of-range request on an ended lease yields `NotLive`.
    if (!is_live(leased_->liveness_state())) {
        return ReadOutcome::NotLive;
    }
    uint64_t end = 0;
    // The sum is checked for wrap-around first: offset 2^64-1 with 2 bytes would wrap to 1 and
    // pass the limit. With 4096 usable bytes, offset 4090 takes 6 bytes but not 7.
    if (__builtin_add_overflow(offset, destination.size(), &end) || end > usable_length_) {
        return ReadOutcome::OutOfRange;
    }
    tunla_0_4_0_vnext_v1_external_read(leased_->mapping->as_ptr() + offset, destination.data(), destination.size());
    return ReadOutcome::Copied;
}

std::pair<bool, uint8_t> ActiveReader::guard_capability() const {
    return {leased_->mapping->guard_installed(), guard_policy_};
}

ActiveWriter::ActiveWriter(std::unique_ptr<Leased> leased, uint64_t usable_length, uint8_t guard_policy)
    : leased_(std::move(leased)), usable_length_(usable_length), guard_policy_(guard_policy) {}
ActiveWriter::ActiveWriter(ActiveWriter&&) noexcept = default;
ActiveWriter& ActiveWriter::operator=(ActiveWriter&&) noexcept = default;
ActiveWriter::~ActiveWriter() = default;

base::Result<ActiveWriter, ResourceError> ActiveWriter::new_leased(std::unique_ptr<ActiveWriteOwner> owner,
                                                                   uint64_t usable_length, LeaseReservation reservation,
                                                                   uint8_t guard_policy) {
    RegionLease lease = TRY(lease_for(*owner, usable_length, std::move(reservation)));
    auto leased = std::make_unique<Leased>(Leased{std::move(lease), std::move(owner)});
    return ActiveWriter(std::move(leased), usable_length, guard_policy);
}

std::expected<tunla_core::WriterRegion<BoundWriteMapping>, BindRejected<ActiveWriter>> ActiveWriter::bind(
    tunla_core::ValidatedRegionLayout layout, std::shared_ptr<const tunla_core::RegionSetLayout> set) && {
    // As in the reader, the base must be read before the handle moves into the bound mapping.
    uint8_t* base = leased_->mapping->as_mut_ptr();
    base::invariant(base != nullptr, "active mapping base is never null");
    BoundWriteMapping mapping(base, std::make_unique<ActiveWriter>(std::move(*this)));
    auto region =
        tunla_core::WriterRegion<BoundWriteMapping>::create(std::move(mapping), std::move(layout), std::move(set));
    if (!region) {
        auto& rejected = region.error();
        return std::unexpected(BindRejected<ActiveWriter>{std::move(*rejected.mapping.writer_), rejected.error});
    }
    return std::move(region).value();
}

std::pair<bool, uint8_t> ActiveWriter::guard_capability() const {
    return {leased_->mapping->guard_installed(), guard_policy_};
}

// The span covers the usable length, which can be shorter than the owner's `len()`. It borrows
// from the mapping and must not outlive it.
std::span<const uint8_t> ActiveWriter::mapped_bytes() const {
    return {leased_->mapping->as_ptr(), usable_length_};
}

}  // namespace tunla::regions
