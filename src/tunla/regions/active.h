// Live shared mappings handed to the application: an `ActiveReader` for a region the peer writes, an
// `ActiveWriter` for one this side writes. Each holds its mapping and its lease; dropping it unmaps the region and
// then returns the lease, so the session reports no live lease before every mapping is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "base/result.h"
#include "tunla/core/layout.h"
#include "tunla/core/mapping.h"
#include "tunla/regions/liveness.h"

/// Copies `length` bytes from peer-writable memory one byte at a time. Always called out of line, so the compiler
/// can never merge, widen or elide the loads into the shared mapping.
extern "C" void tunla_0_4_0_vnext_v1_external_read(const void* source, void* destination, size_t length);

namespace tunla::regions {

/// Liveness reported by a mapping that carries no lease of its own; counts as live.
inline constexpr uint8_t kNoLease = 255;

/// A platform mapping the peer writes.
class ActiveReadOwner {
  public:
    virtual ~ActiveReadOwner() = default;
    [[nodiscard]] virtual const uint8_t* as_ptr() const = 0;
    [[nodiscard]] virtual uint64_t len() const = 0;
    [[nodiscard]] virtual uint64_t page_size() const = 0;
    [[nodiscard]] virtual bool guard_installed() const = 0;
    [[nodiscard]] virtual uint8_t liveness_state() const = 0;
};

/// A platform mapping this side writes.
class ActiveWriteOwner {
  public:
    virtual ~ActiveWriteOwner() = default;
    [[nodiscard]] virtual const uint8_t* as_ptr() const = 0;
    [[nodiscard]] virtual uint8_t* as_mut_ptr() const = 0;
    [[nodiscard]] virtual uint64_t len() const = 0;
    [[nodiscard]] virtual uint64_t page_size() const = 0;
    [[nodiscard]] virtual bool guard_installed() const = 0;
    [[nodiscard]] virtual uint8_t liveness_state() const = 0;
};

class ActiveReader;
class ActiveWriter;

/// A reader's mapping as seen by the slot protocol.
class BoundReadMapping {
  public:
    [[nodiscard]] const uint8_t* base() const { return base_; }
    [[nodiscard]] uint64_t length() const;
    [[nodiscard]] const ActiveReader& reader() const { return *reader_; }

  private:
    friend class ActiveReader;
    BoundReadMapping(const uint8_t* base, std::unique_ptr<ActiveReader> reader);
    const uint8_t* base_;
    std::unique_ptr<ActiveReader> reader_;
};

class BoundWriteMapping {
  public:
    [[nodiscard]] uint8_t* base() const { return base_; }
    [[nodiscard]] uint64_t length() const;
    [[nodiscard]] const ActiveWriter& writer() const { return *writer_; }

  private:
    friend class ActiveWriter;
    BoundWriteMapping(uint8_t* base, std::unique_ptr<ActiveWriter> writer);
    uint8_t* base_;
    std::unique_ptr<ActiveWriter> writer_;
};

/// A handle given back because it could not be bound.
template <class Handle>
struct BindRejected {
    Handle handle;
    tunla_core::MappingError error;
};

enum class ReadOutcome : uint8_t { Copied, OutOfRange, NotLive };

class ActiveReader {
  public:
    /// Completes `reservation` into a lease for `owner`; on failure owner and reservation are released.
    [[nodiscard]] static base::Result<ActiveReader, ResourceError> new_leased(std::unique_ptr<ActiveReadOwner> owner,
                                                                              uint64_t usable_length,
                                                                              LeaseReservation reservation,
                                                                              uint8_t guard_policy);

    ActiveReader(ActiveReader&&) noexcept;
    ActiveReader& operator=(ActiveReader&&) noexcept;
    ~ActiveReader();

    [[nodiscard]] std::expected<tunla_core::ReaderRegion<BoundReadMapping>, BindRejected<ActiveReader>> bind(
        tunla_core::ValidatedRegionLayout layout, std::shared_ptr<const tunla_core::RegionSetLayout> set) &&;

    /// Copies `destination.size()` bytes from `offset`; nothing is copied once the session is no longer live.
    [[nodiscard]] ReadOutcome read_into(uint64_t offset, std::span<uint8_t> destination) const;
    /// Whether guard pages surround the mapping, and the region's guard policy.
    [[nodiscard]] std::pair<bool, uint8_t> guard_capability() const;
    [[nodiscard]] uint64_t usable_length() const { return usable_length_; }

  private:
    struct Leased;
    ActiveReader(std::unique_ptr<Leased> leased, uint64_t usable_length, uint8_t guard_policy);
    std::unique_ptr<Leased> leased_;
    uint64_t usable_length_ = 0;
    uint8_t guard_policy_ = 0;
};

class ActiveWriter {
  public:
    [[nodiscard]] static base::Result<ActiveWriter, ResourceError> new_leased(std::unique_ptr<ActiveWriteOwner> owner,
                                                                              uint64_t usable_length,
                                                                              LeaseReservation reservation,
                                                                              uint8_t guard_policy);

    ActiveWriter(ActiveWriter&&) noexcept;
    ActiveWriter& operator=(ActiveWriter&&) noexcept;
    ~ActiveWriter();

    [[nodiscard]] std::expected<tunla_core::WriterRegion<BoundWriteMapping>, BindRejected<ActiveWriter>> bind(
        tunla_core::ValidatedRegionLayout layout, std::shared_ptr<const tunla_core::RegionSetLayout> set) &&;

    [[nodiscard]] std::pair<bool, uint8_t> guard_capability() const;
    [[nodiscard]] uint64_t usable_length() const { return usable_length_; }
    /// The whole mapping, for validating the region before it is bound.
    [[nodiscard]] std::span<const uint8_t> mapped_bytes() const;

  private:
    struct Leased;
    ActiveWriter(std::unique_ptr<Leased> leased, uint64_t usable_length, uint8_t guard_policy);
    std::unique_ptr<Leased> leased_;
    uint64_t usable_length_ = 0;
    uint8_t guard_policy_ = 0;
};

}  // namespace tunla::regions
