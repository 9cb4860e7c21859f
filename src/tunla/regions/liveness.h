// Lease accounting: how many regions and bytes a session keeps mapped at once, and the lease state through which
// closing or poisoning the session reaches every live handle.
//
// One `SharedResources` per session is shared by the session and every lease; counters change only by
// compare-and-swap or atomic subtraction, so handles may be dropped on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "tunla/session/values.h"

namespace tunla::regions {

enum class LeaseState : uint8_t { Live = 0, Poisoned = 1, Closed = 2 };

struct ResourceError {
    enum class Kind : uint8_t { LeasePoisoned, LeaseClosed, CapacityExhausted, ReservationMismatch, InvalidMapping };
    Kind kind = Kind::CapacityExhausted;
    uint64_t reserved = 0;  // ReservationMismatch
    uint64_t actual = 0;
    bool operator==(const ResourceError&) const = default;
    [[nodiscard]] std::string message() const;
};

/// What the live leases of a session showed when read.
struct ActiveLeaseFacts {
    enum class Consistency : uint8_t { Exact, ApproximateDuringConcurrentDrop };
    uint64_t live_bytes = 0;
    uint32_t live_count = 0;
    Consistency consistency = Consistency::Exact;
    bool operator==(const ActiveLeaseFacts&) const = default;
    [[nodiscard]] std::string message() const;
};

class SharedResources {
  public:
    SharedResources(uint64_t byte_limit, uint32_t region_limit)
        : byte_limit_(byte_limit), region_limit_(region_limit) {}

    [[nodiscard]] LeaseState state() const;
    /// Live to poisoned, never over closed.
    bool poison();
    /// Live or poisoned to closed.
    bool close();
    [[nodiscard]] ActiveLeaseFacts facts() const;

  private:
    friend class ResourceOwner;
    friend class LeaseReservation;
    friend class RegionLease;
    void release(uint64_t length);

    std::atomic<uint64_t> bytes_in_use_{0};
    const uint64_t byte_limit_;
    std::atomic<uint32_t> regions_in_use_{0};
    const uint32_t region_limit_;
    std::atomic<uint8_t> state_{static_cast<uint8_t>(LeaseState::Live)};
    // The slot path reads the state, so it must never wait on a lock.
    static_assert(std::atomic<uint8_t>::is_always_lock_free);
};

/// A charge of one region and its length, taken before the mapping exists.
class LeaseReservation;

/// The same charge once the mapping exists.
class RegionLease {
  public:
    RegionLease(RegionLease&&) noexcept = default;
    RegionLease& operator=(RegionLease&&) noexcept;
    ~RegionLease();

    [[nodiscard]] uint64_t length() const { return length_; }
    [[nodiscard]] LeaseState state() const { return shared_->state(); }

  private:
    friend class LeaseReservation;
    RegionLease(std::shared_ptr<SharedResources> shared, uint64_t length)
        : shared_(std::move(shared)), length_(length) {}
    std::shared_ptr<SharedResources> shared_;
    uint64_t length_;
};

class LeaseReservation {
  public:
    LeaseReservation(LeaseReservation&&) noexcept = default;
    LeaseReservation& operator=(LeaseReservation&&) noexcept;
    ~LeaseReservation();

    /// Turns the charge into a lease once a mapping of exactly the reserved length exists.
    [[nodiscard]] base::Result<RegionLease, ResourceError> complete(uint64_t actual) &&;
    [[nodiscard]] uint64_t length() const { return length_; }

  private:
    friend class ResourceOwner;
    LeaseReservation(std::shared_ptr<SharedResources> shared, uint64_t length)
        : shared_(std::move(shared)), length_(length) {}
    std::shared_ptr<SharedResources> shared_;
    uint64_t length_;
};

/// The session's handle on its accounting; dropping it poisons the lease state.
class ResourceOwner {
  public:
    /// Nothing when a limit is zero or above its hard maximum.
    [[nodiscard]] static std::optional<ResourceOwner> create(const session::SessionLimits& limits);

    ResourceOwner(ResourceOwner&&) noexcept = default;
    ResourceOwner& operator=(ResourceOwner&&) noexcept;
    ~ResourceOwner();

    [[nodiscard]] base::Result<LeaseReservation, ResourceError> reserve(uint64_t length) const;
    [[nodiscard]] SharedResources& shared() const { return *shared_; }

  private:
    explicit ResourceOwner(std::shared_ptr<SharedResources> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<SharedResources> shared_;
};

}  // namespace tunla::regions
