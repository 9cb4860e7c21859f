// A region's life on the coordinator before it is shared: allocated as private memory, filled by the application,
// then prepared for sharing with its identity, its writer and a random share nonce.
//
// Until the platform preparation takes it over, a region is scrubbed (overwritten with zeros) before its memory
// is given up.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "base/result.h"
#include "tunla/regions/memory.h"

namespace tunla::regions {

/// A 128-bit identifier of a region within a session, chosen by the application; never 0.
struct RegionId {
    uint64_t low = 0;
    uint64_t high = 0;

    constexpr RegionId() = default;
    constexpr explicit RegionId(uint64_t value) : low(value) {}
    constexpr RegionId(uint64_t low_bits, uint64_t high_bits) : low(low_bits), high(high_bits) {}

    [[nodiscard]] constexpr bool is_zero() const { return low == 0 && high == 0; }
    constexpr std::strong_ordering operator<=>(const RegionId& other) const {
        if (auto order = high <=> other.high; order != 0) {
            return order;
        }
        return low <=> other.low;
    }
    constexpr bool operator==(const RegionId&) const = default;
    /// "RegionId(n)" with n in decimal.
    [[nodiscard]] std::string to_string() const;
};

inline constexpr uint8_t kGuardWanted = 0;
inline constexpr uint8_t kGuardRequired = 1;
inline constexpr uint8_t kGuardNone = 2;

/// What one private region must hold.
struct RegionAllocation {
    uint64_t initial = 0;
    uint64_t maximum = 0;
    uint8_t guard_policy = kGuardWanted;
};

using ShareNonce = std::array<uint8_t, 16>;

struct MemoryError {
    enum class Kind : uint8_t { ZeroLength, MaximumBelowInitial, Platform, RandomnessUnavailable };
    Kind kind = Kind::Platform;
    uint64_t initial = 0;  // MaximumBelowInitial
    uint64_t maximum = 0;
    const char* operation = "";  // Platform
    bool operator==(const MemoryError& other) const {
        return kind == other.kind && initial == other.initial && maximum == other.maximum;
    }
    [[nodiscard]] std::string message() const;
};

struct RegionError {
    enum class Kind : uint8_t { Memory, GuardUnavailable };
    Kind kind = Kind::Memory;
    MemoryError memory;
    bool operator==(const RegionError&) const = default;
    [[nodiscard]] std::string message() const;
};

/// Fills `bytes` from the system's cryptographic random source; false when it is unavailable.
[[nodiscard]] bool fill_random(std::span<uint8_t> bytes);

class PreparedRegion;

/// Private, zero-filled, page-rounded memory of the coordinator, readable and writable.
class PrivateRegion {
  public:
    [[nodiscard]] static base::Result<PrivateRegion, RegionError> allocate(const RegionAllocation& allocation);

    PrivateRegion(PrivateRegion&&) noexcept = default;
    PrivateRegion& operator=(PrivateRegion&&) noexcept;
    ~PrivateRegion();

    /// Runs `fill` on the region's current bytes and returns its result.
    template <class Fill>
    decltype(auto) initialize(Fill&& fill) {
        return std::forward<Fill>(fill)(std::span<uint8_t>(view_.address(), length_));
    }

    /// Fixes the region's identity and writer; the region is consumed either way.
    [[nodiscard]] base::Result<PreparedRegion, RegionError> prepare(RegionId id, bool receiver_writes) &&;

    [[nodiscard]] uint64_t length() const { return length_; }
    [[nodiscard]] uint64_t mapped_length() const { return view_.length(); }

  private:
    PrivateRegion(MemoryFile file, Mapping view, uint64_t length, uint8_t guard_policy)
        : file_(std::move(file)), view_(std::move(view)), length_(length), guard_policy_(guard_policy) {}
    MemoryFile file_;
    Mapping view_;
    uint64_t length_;
    uint8_t guard_policy_;
};

/// A region ready to join a transfer batch.
class PreparedRegion {
  public:
    PreparedRegion(PreparedRegion&&) noexcept = default;
    PreparedRegion& operator=(PreparedRegion&&) noexcept;
    ~PreparedRegion();

    [[nodiscard]] RegionId id() const { return id_; }
    [[nodiscard]] bool receiver_writes() const { return receiver_writes_; }
    [[nodiscard]] const ShareNonce& share_nonce() const { return nonce_; }
    [[nodiscard]] uint64_t length() const { return length_; }
    [[nodiscard]] uint64_t mapped_length() const { return view_.length(); }
    [[nodiscard]] uint8_t guard_policy() const { return guard_policy_; }

    /// Hands the memory to the platform preparation, which no longer scrubs it.
    [[nodiscard]] std::pair<MemoryFile, Mapping> take_memory() &&;

  private:
    friend class PrivateRegion;
    PreparedRegion(RegionId id, bool receiver_writes, const ShareNonce& nonce, MemoryFile file, Mapping view,
                   uint64_t length, uint8_t guard_policy)
        : id_(id),
          receiver_writes_(receiver_writes),
          nonce_(nonce),
          file_(std::move(file)),
          view_(std::move(view)),
          length_(length),
          guard_policy_(guard_policy) {}
    RegionId id_;
    bool receiver_writes_;
    ShareNonce nonce_;
    MemoryFile file_;
    Mapping view_;
    uint64_t length_;
    uint8_t guard_policy_;
};

}  // namespace tunla::regions
