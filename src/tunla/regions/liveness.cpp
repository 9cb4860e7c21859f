#include "tunla/regions/liveness.h"

#include "base/invariant.h"

namespace tunla::regions {

namespace {

constexpr uint8_t kLive = static_cast<uint8_t>(LeaseState::Live);
constexpr uint8_t kPoisoned = static_cast<uint8_t>(LeaseState::Poisoned);
constexpr uint8_t kClosed = static_cast<uint8_t>(LeaseState::Closed);

LeaseState canonical(uint8_t value) {
    base::invariant(value <= kClosed, "private liveness state is canonical");
    return static_cast<LeaseState>(value);
}

base::Result<void, ResourceError> require_live(LeaseState state) {
    if (state == LeaseState::Poisoned) {
        return base::fail(ResourceError{ResourceError::Kind::LeasePoisoned});
    }
    if (state == LeaseState::Closed) {
        return base::fail(ResourceError{ResourceError::Kind::LeaseClosed});
    }
    return {};
}

}  // namespace

std::string ResourceError::message() const {
    switch (kind) {
        case Kind::LeasePoisoned:
            return "The session's shared regions are no longer live because the session failed.";
        case Kind::LeaseClosed:
            return "The session's shared regions are no longer live because the session was closed.";
        case Kind::CapacityExhausted:
            return "The session may not keep more shared regions or bytes mapped.";
        case Kind::ReservationMismatch:
            return "A shared region of " + std::to_string(actual) + " bytes was mapped where " +
                   std::to_string(reserved) + " bytes were reserved.";
        case Kind::InvalidMapping:
            return "A shared region's mapping is empty, too short or misaligned.";
    }
    return "The shared region could not be leased.";
}

std::string ActiveLeaseFacts::message() const {
    return std::to_string(live_count) + " shared regions of " + std::to_string(live_bytes) + " bytes were live" +
           (consistency == Consistency::Exact ? "." : ", read while regions were being released.");
}

LeaseState SharedResources::state() const {
    return canonical(state_.load(std::memory_order_acquire));
}

bool SharedResources::poison() {
    uint8_t expected = kLive;
    return state_.compare_exchange_strong(expected, kPoisoned, std::memory_order_acq_rel, std::memory_order_acquire);
}

bool SharedResources::close() {
    uint8_t current = state_.load(std::memory_order_acquire);
    while (canonical(current) != LeaseState::Closed) {
        if (state_.compare_exchange_weak(current, kClosed, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return true;
        }
    }
    return false;
}

ActiveLeaseFacts SharedResources::facts() const {
    ActiveLeaseFacts facts;
    facts.live_bytes = bytes_in_use_.load(std::memory_order_acquire);
    facts.live_count = regions_in_use_.load(std::memory_order_acquire);
    facts.consistency = facts.live_bytes == 0 && facts.live_count == 0
                            ? ActiveLeaseFacts::Consistency::Exact
                            : ActiveLeaseFacts::Consistency::ApproximateDuringConcurrentDrop;
    return facts;
}

void SharedResources::release(uint64_t length) {
    bytes_in_use_.fetch_sub(length, std::memory_order_acq_rel);
    regions_in_use_.fetch_sub(1, std::memory_order_acq_rel);
}

RegionLease& RegionLease::operator=(RegionLease&& other) noexcept {
    if (this != &other) {
        if (shared_) {
            shared_->release(length_);
        }
        shared_ = std::move(other.shared_);
        length_ = other.length_;
    }
    return *this;
}

RegionLease::~RegionLease() {
    if (shared_) {
        shared_->release(length_);
    }
}

LeaseReservation& LeaseReservation::operator=(LeaseReservation&& other) noexcept {
    if (this != &other) {
        if (shared_) {
            shared_->release(length_);
        }
        shared_ = std::move(other.shared_);
        length_ = other.length_;
    }
    return *this;
}

LeaseReservation::~LeaseReservation() {
    if (shared_) {
        shared_->release(length_);
    }
}

base::Result<RegionLease, ResourceError> LeaseReservation::complete(uint64_t actual) && {
    // The reservation is consumed: on every failure its charge goes back as `consumed` is destroyed.
    LeaseReservation consumed(std::move(*this));
    if (actual != consumed.length_) {
        return base::fail(ResourceError{ResourceError::Kind::ReservationMismatch, consumed.length_, actual});
    }
    TRY(require_live(consumed.shared_->state()));
    return RegionLease(std::move(consumed.shared_), consumed.length_);
}

std::optional<ResourceOwner> ResourceOwner::create(const session::SessionLimits& limits) {
    if (!limits.validate()) {
        return std::nullopt;
    }
    return ResourceOwner(std::make_shared<SharedResources>(limits.max_active_bytes, limits.max_active_regions));
}

ResourceOwner& ResourceOwner::operator=(ResourceOwner&& other) noexcept {
    if (this != &other) {
        if (shared_) {
            shared_->poison();
        }
        shared_ = std::move(other.shared_);
    }
    return *this;
}

ResourceOwner::~ResourceOwner() {
    if (shared_) {
        shared_->poison();
    }
}

base::Result<LeaseReservation, ResourceError> ResourceOwner::reserve(uint64_t length) const {
    using K = ResourceError::Kind;
    SharedResources& s = *shared_;
    if (length == 0 || length > s.byte_limit_) {
        return base::fail(ResourceError{K::CapacityExhausted});
    }
    TRY(require_live(s.state()));

    uint32_t regions = s.regions_in_use_.load(std::memory_order_acquire);
    do {
        if (regions >= s.region_limit_) {
            return base::fail(ResourceError{K::CapacityExhausted});
        }
    } while (!s.regions_in_use_.compare_exchange_weak(regions, regions + 1, std::memory_order_acq_rel,
                                                      std::memory_order_acquire));

    uint64_t bytes = s.bytes_in_use_.load(std::memory_order_acquire);
    uint64_t total = 0;
    do {
        if (__builtin_add_overflow(bytes, length, &total) || total > s.byte_limit_) {
            s.regions_in_use_.fetch_sub(1, std::memory_order_acq_rel);
            return base::fail(ResourceError{K::CapacityExhausted});
        }
    } while (
        !s.bytes_in_use_.compare_exchange_weak(bytes, total, std::memory_order_acq_rel, std::memory_order_acquire));

    // A session that stopped being live while we charged keeps nothing of the charge.
    if (auto live = require_live(s.state()); !live) {
        s.release(length);
        return base::fail(live.error());
    }
    return LeaseReservation(shared_, length);
}

}  // namespace tunla::regions
