/*
 * Allocates a region as a memory file with a writable view, then moves both into a prepared region
 * once an identity, a writer and a random nonce are attached. Ownership passes along by move, and
 * whichever object still holds a view overwrites it with zeros before letting it go. `take_memory`
 * ends that duty by leaving the object without a view. The file also turns 128-bit identifiers
 * into decimal text and error values into messages.
 */
#include "tunla/regions/region.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

namespace tunla::regions {

namespace {

// The detailed platform error is dropped here; callers learn only that allocation failed.
RegionError platform_failure() {
    return RegionError{RegionError::Kind::Memory, MemoryError{MemoryError::Kind::Platform, 0, 0, "allocate"}};
}

}  // namespace

std::string RegionId::to_string() const {
    // When the high half is zero the value fits 64 bits and the standard conversion is enough.
    if (high == 0) {
        return "RegionId(" + std::to_string(low) + ")";
    }
    // Decimal digits of the 128-bit value by long division of its four 32-bit limbs, most significant first.
    uint64_t limbs[4] = {high >> 32, high & 0xFFFFFFFF, low >> 32, low & 0xFFFFFFFF};
    std::string digits;
    while (limbs[0] != 0 || limbs[1] != 0 || limbs[2] != 0 || limbs[3] != 0) {
        uint64_t remainder = 0;
        // Each pass divides the whole value by ten and yields its last digit. For high = 1 and low
        // = 0, the limb 1 leaves remainder 1, then 2^32 / 10 leaves 6, then 6 * 2^32 / 10 leaves
        // 6, so the first digit is 6, the last of 18446744073709551616. A remainder is at most 9,
        // so `current` fits 64 bits and each quotient fits its limb.
        for (uint64_t& limb : limbs) {
            const uint64_t current = (remainder << 32) | limb;
            limb = current / 10;
            remainder = current % 10;
        }
        digits.push_back(static_cast<char>('0' + remainder));
    }
    // The divisions produced the digits from least to most significant.
    std::reverse(digits.begin(), digits.end());
    return "RegionId(" + digits + ")";
}

std::string MemoryError::message() const {
    switch (kind) {
        case Kind::ZeroLength:
            return "A shared region cannot be empty.";
        case Kind::MaximumBelowInitial:
            return "A shared region's maximum of " + std::to_string(maximum) + " bytes is below its initial " +
                   std::to_string(initial) + " bytes.";
        case Kind::Platform:
            return std::string("The system could not ") + operation + " a shared region.";
        case Kind::RandomnessUnavailable:
            return "The system's random source gave no usable share nonce.";
    }
    return "A shared region could not be made.";
}

std::string RegionError::message() const {
    if (kind == Kind::GuardUnavailable) {
        return "Guard pages could not be placed around a shared region that requires them.";
    }
    return memory.message();
}

bool fill_random(std::span<uint8_t> bytes) {
    size_t filled = 0;
    // One call may return fewer bytes than asked, so the loop continues behind those already
    // filled. An interrupted call is repeated; on another error the buffer may be partly filled
    // and must not be used.
    while (filled < bytes.size()) {
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

base::Result<PrivateRegion, RegionError> PrivateRegion::allocate(const RegionAllocation& allocation) {
    if (allocation.initial == 0) {
        return base::fail(RegionError{RegionError::Kind::Memory, MemoryError{MemoryError::Kind::ZeroLength}});
    }
    if (allocation.maximum < allocation.initial) {
        return base::fail(RegionError{RegionError::Kind::Memory, MemoryError{MemoryError::Kind::MaximumBelowInitial,
                                                                             allocation.initial, allocation.maximum}});
    }
    auto file = MemoryFile::create(allocation.initial);
    if (!file) {
        return base::fail(platform_failure());
    }
    // The view has to cover the whole file, not just the requested bytes: with 4096-byte pages, an
    // initial 5000 gives an 8192-byte view, while `length_` stays 5000.
    auto mapped = page_rounded(allocation.initial);
    if (!mapped) {
        return base::fail(platform_failure());
    }
    // No guards are placed yet. The policy travels with the region, and
    // `MixedDirectionBatch::prepare` acts on it.
    auto view = Mapping::map(*file, *mapped, ViewAccess::ReadWrite, false);
    if (!view) {
        return base::fail(platform_failure());
    }
    return PrivateRegion(std::move(file).value(), std::move(view).value(), allocation.initial, allocation.guard_policy);
}

PrivateRegion& PrivateRegion::operator=(PrivateRegion&& other) noexcept {
    if (this != &other) {
        // Assigning to `view_` unmaps the old memory without clearing it, so the scrub has to come
        // first.
        if (view_.address() != nullptr) {
            view_.scrub();
        }
        file_ = std::move(other.file_);
        view_ = std::move(other.view_);
        length_ = other.length_;
        guard_policy_ = other.guard_policy_;
    }
    return *this;
}

PrivateRegion::~PrivateRegion() {
    // A region moved from, or consumed by a successful `prepare`, has a null view and nothing to
    // scrub.
    if (view_.address() != nullptr) {
        view_.scrub();
    }
}

base::Result<PreparedRegion, RegionError> PrivateRegion::prepare(RegionId id, bool receiver_writes) && {
    ShareNonce nonce{};
    // An all-zero nonce counts as a failure of the random source, and batch preparation refuses it
    // as well.
    if (!fill_random(nonce) || std::all_of(nonce.begin(), nonce.end(), [](uint8_t b) { return b == 0; })) {
        // This region's destructor scrubs and returns the memory.
        return base::fail(
            RegionError{RegionError::Kind::Memory, MemoryError{MemoryError::Kind::RandomnessUnavailable}});
    }
    return PreparedRegion(id, receiver_writes, nonce, std::move(file_), std::move(view_), length_, guard_policy_);
}

PreparedRegion& PreparedRegion::operator=(PreparedRegion&& other) noexcept {
    if (this != &other) {
        // The region being replaced is scrubbed while its view is still mapped; the assignments
        // below then release it.
        if (view_.address() != nullptr) {
            view_.scrub();
        }
        id_ = other.id_;
        receiver_writes_ = other.receiver_writes_;
        nonce_ = other.nonce_;
        file_ = std::move(other.file_);
        view_ = std::move(other.view_);
        length_ = other.length_;
        guard_policy_ = other.guard_policy_;
    }
    return *this;
}

PreparedRegion::~PreparedRegion() {
    if (view_.address() != nullptr) {
        view_.scrub();
    }
}

std::pair<MemoryFile, Mapping> PreparedRegion::take_memory() && {
    // Moving the view out leaves a null address, which is what stops the destructor from
    // scrubbing. `mapped_length()` reads zero from here on.
    return {std::move(file_), std::move(view_)};
}

}  // namespace tunla::regions
