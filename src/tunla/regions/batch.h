// Batches of regions on their way between the two processes: what the coordinator sends (`TransferBatch`), what the
// helper expects (`ExpectedBatch`), and what both hold once the transfer committed (`ActiveRegionSet`).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "tunla/regions/active.h"
#include "tunla/regions/manifest.h"
#include "tunla/regions/region.h"

namespace tunla::regions {

/// At most this many regions travel in one batch.
inline constexpr size_t kLargestBatch = 16;

struct BatchError {
    enum class Kind : uint8_t {
        InvalidLimits,
        Empty,
        TooManyRegions,
        DuplicateRegionId,  // id
        BatchBytesExceeded,
        InvalidRegionLength,
        UnknownRegion,   // id
        WrongDirection,  // id
        CommitMismatch,
    };
    Kind kind = Kind::Empty;
    RegionId id;
    bool operator==(const BatchError&) const = default;
    [[nodiscard]] std::string message() const;
};

/// The coordinator's regions for one transfer, within the session's negotiated limits.
class TransferBatch {
  public:
    [[nodiscard]] static base::Result<TransferBatch, BatchError> create(uint32_t max_regions, uint64_t max_region_bytes,
                                                                        uint64_t max_batch_bytes);

    /// Adds a region; on failure the region is released.
    [[nodiscard]] base::Result<void, BatchError> add(PreparedRegion region);

    /// Mapped lengths in region id order: one lease is reserved for each.
    [[nodiscard]] std::vector<uint64_t> reservation_lengths() const;
    /// Manifest entries in the batch's order; nothing when a region cannot be described.
    [[nodiscard]] std::optional<std::vector<ManifestEntry>> manifest_entries() const;

    [[nodiscard]] const std::vector<PreparedRegion>& regions() const { return regions_; }
    [[nodiscard]] std::vector<PreparedRegion> take_regions() && { return std::move(regions_); }
    [[nodiscard]] uint64_t total_length() const { return total_length_; }
    [[nodiscard]] uint64_t total_mapped_length() const { return total_mapped_length_; }

  private:
    TransferBatch(uint32_t max_regions, uint64_t max_region_bytes, uint64_t max_batch_bytes)
        : max_regions_(max_regions), max_region_bytes_(max_region_bytes), max_batch_bytes_(max_batch_bytes) {}
    std::vector<PreparedRegion> regions_;
    uint32_t max_regions_;
    uint64_t max_region_bytes_;
    uint64_t max_batch_bytes_;
    uint64_t total_length_ = 0;
    uint64_t total_mapped_length_ = 0;
};

/// One region the helper expects.
struct ExpectedRegion {
    RegionId id;
    uint64_t length = 0;
    bool receiver_writes = false;
    bool operator==(const ExpectedRegion&) const = default;
};

class ExpectedBatch {
  public:
    [[nodiscard]] static base::Result<ExpectedBatch, BatchError> try_from_regions(std::vector<ExpectedRegion> regions);

    /// Sorted by region id.
    [[nodiscard]] const std::vector<ExpectedRegion>& regions() const { return regions_; }
    [[nodiscard]] uint64_t total_length() const { return total_length_; }

  private:
    ExpectedBatch() = default;
    std::vector<ExpectedRegion> regions_;
    uint64_t total_length_ = 0;
};

using CommittedRegion = std::variant<ActiveReader, ActiveWriter>;

/// The direction the local side expects for one region.
struct LocalRegionAuthority {
    enum class Direction : uint8_t { Reader, Writer };
    RegionId id;
    Direction direction = Direction::Reader;
};

/// The committed regions of one transfer, each taken out by the application by its id.
class ActiveRegionSet {
  public:
    /// On failure every committed region is released.
    [[nodiscard]] static base::Result<ActiveRegionSet, BatchError> from_local_committed(
        std::vector<LocalRegionAuthority> authorities, std::vector<std::pair<RegionId, CommittedRegion>> committed);

    [[nodiscard]] base::Result<ActiveReader, BatchError> take_reader(RegionId id);
    [[nodiscard]] base::Result<ActiveWriter, BatchError> take_writer(RegionId id);
    [[nodiscard]] size_t size() const { return regions_.size(); }

  private:
    std::map<RegionId, CommittedRegion> regions_;
};

}  // namespace tunla::regions
