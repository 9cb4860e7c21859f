// The platform half of a region transfer. On the coordinator, prepared regions become sealed memory files with a
// descriptor to send and a view of their own; on the helper, received descriptors are proven to grant exactly what
// the manifest says and then mapped. In either direction one batch may hold regions written by either side.
//
// What travels is only what the peer may map: a region the coordinator writes goes out as a read-only descriptor
// of a file already sealed against writable mappings; a region the helper writes goes out writable, and the helper
// seals it as soon as it has mapped it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "tunla/regions/active.h"
#include "tunla/regions/batch.h"
#include "tunla/regions/manifest.h"
#include "tunla/regions/memory.h"
#include "tunla/session/values.h"

namespace tunla::regions {

/// The manifest authority of memory-file regions.
inline constexpr uint32_t kMemoryFileAuthority = 1;

struct SharedBatchError {
    enum class Kind : uint8_t {
        InvalidBatch,
        InvalidSize,
        DeadlineExpired,
        WrongProvenance,
        WrongObject,
        GuardUnavailable,
        Memory,  // memory
    };
    Kind kind = Kind::InvalidBatch;
    PlatformMemoryError memory;
    [[nodiscard]] std::string message() const;
};

/// What a transaction compares against the lease and the manifest before activating a region.
struct ActiveRegionSpec {
    RegionId id;
    uint64_t length = 0;
    uint64_t mapped_length = 0;
    uint8_t guard_policy = kGuardWanted;
    bool local_writes = false;
    bool operator==(const ActiveRegionSpec&) const = default;
};

/// A committed view, ready to be leased as a reader or a writer. It carries no lease of its own.
class SharedRegionOwner final : public ActiveReadOwner, public ActiveWriteOwner {
  public:
    SharedRegionOwner(Mapping view, uint64_t page_size) : view_(std::move(view)), page_size_(page_size) {}
    [[nodiscard]] const uint8_t* as_ptr() const override { return view_.address(); }
    [[nodiscard]] uint8_t* as_mut_ptr() const override { return view_.address(); }
    [[nodiscard]] uint64_t len() const override { return view_.length(); }
    [[nodiscard]] uint64_t page_size() const override { return page_size_; }
    [[nodiscard]] bool guard_installed() const override { return view_.guarded(); }
    [[nodiscard]] uint8_t liveness_state() const override { return kNoLease; }

  private:
    Mapping view_;
    uint64_t page_size_;
};

/// The coordinator's batch, sorted by region id.
class MixedDirectionBatch {
  public:
    [[nodiscard]] static base::Result<MixedDirectionBatch, SharedBatchError> prepare(
        TransferBatch batch, uint32_t authority, session::AbsoluteDeadline deadline);

    MixedDirectionBatch(MixedDirectionBatch&&) noexcept;
    MixedDirectionBatch& operator=(MixedDirectionBatch&&) noexcept;
    ~MixedDirectionBatch();

    [[nodiscard]] base::Result<std::vector<ActiveRegionSpec>, SharedBatchError> activation_specs() const;
    /// Once the helper has imported every region: nothing about the batch may have changed, and every region the
    /// helper writes must now be sealed against further writable mappings.
    [[nodiscard]] base::Result<void, SharedBatchError> revalidate_before_send() const;
    [[nodiscard]] std::vector<ManifestEntry> manifest_entries() const;
    [[nodiscard]] std::vector<uint64_t> reservation_lengths() const;
    /// The descriptors to send, one per region in manifest order.
    [[nodiscard]] std::vector<int> descriptors() const;
    [[nodiscard]] session::AbsoluteDeadline deadline() const { return deadline_; }

    /// Gives up every descriptor and turns each view into an owner; `activation_specs` must have passed.
    [[nodiscard]] std::vector<std::unique_ptr<SharedRegionOwner>> into_active_region_owners() &&;

  private:
    struct Entry;
    MixedDirectionBatch(std::vector<Entry> entries, session::AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<void, SharedBatchError> validate_prepared_entries() const;
    std::vector<Entry> entries_;
    session::AbsoluteDeadline deadline_;
};

class ImportedMixedDirectionBatch;

/// What the helper expects, checked against the session's limits.
class ExpectedMixedDirectionBatch {
  public:
    [[nodiscard]] static base::Result<ExpectedMixedDirectionBatch, SharedBatchError> create(
        const ExpectedBatch& batch, const session::SessionLimits& limits, session::AbsoluteDeadline deadline);

    [[nodiscard]] std::vector<uint64_t> reservation_lengths() const;
    [[nodiscard]] bool matches_manifest(const TransferManifest& manifest) const;
    /// Proves and maps every received descriptor, one per manifest entry in entry order; every descriptor is
    /// consumed.
    [[nodiscard]] base::Result<ImportedMixedDirectionBatch, SharedBatchError> import(
        const TransferManifest& manifest, std::vector<base::UniqueFd> descriptors) const;

  private:
    struct Entry {
        RegionId id;
        uint64_t length = 0;
        uint64_t mapped_length = 0;
        bool receiver_writes = false;
    };
    ExpectedMixedDirectionBatch() = default;
    std::vector<Entry> entries_;
    session::AbsoluteDeadline deadline_;
    uint64_t total_length_ = 0;
    uint64_t total_mapped_length_ = 0;
};

class ImportedMixedDirectionBatch {
  public:
    ImportedMixedDirectionBatch(ImportedMixedDirectionBatch&&) noexcept;
    ImportedMixedDirectionBatch& operator=(ImportedMixedDirectionBatch&&) noexcept;
    ~ImportedMixedDirectionBatch();

    [[nodiscard]] base::Result<std::vector<ActiveRegionSpec>, SharedBatchError> activation_specs(
        session::AbsoluteDeadline deadline) const;
    [[nodiscard]] std::vector<std::unique_ptr<SharedRegionOwner>> into_active_region_owners() &&;

  private:
    friend class ExpectedMixedDirectionBatch;
    struct Entry;
    explicit ImportedMixedDirectionBatch(std::vector<Entry> entries);
    std::vector<Entry> entries_;
};

/// Checks the specs of a batch: 1 to 16 regions, ids strictly increasing, lengths within their mapped lengths.
[[nodiscard]] base::Result<void, SharedBatchError> check_specs(const std::vector<ActiveRegionSpec>& specs);

}  // namespace tunla::regions
