#include "tunla/regions/batch.h"

#include <algorithm>

namespace tunla::regions {

std::string BatchError::message() const {
    switch (kind) {
        case Kind::InvalidLimits:
            return "The session allows no bytes in a transfer batch.";
        case Kind::Empty:
            return "A transfer batch needs at least one region.";
        case Kind::TooManyRegions:
            return "A transfer batch holds at most the session's number of regions, and never more than 16.";
        case Kind::DuplicateRegionId:
            return "Two regions of a transfer batch are both " + id.to_string() + ".";
        case Kind::BatchBytesExceeded:
            return "The regions of a transfer batch exceed the session's batch size.";
        case Kind::InvalidRegionLength:
            return "A region of a transfer batch is empty or larger than the session allows.";
        case Kind::UnknownRegion:
            return "The transfer holds no region " + id.to_string() + ".";
        case Kind::WrongDirection:
            return "Region " + id.to_string() + " is held the other way round: reader for writer or writer for reader.";
        case Kind::CommitMismatch:
            return "The committed regions do not match the regions this side expected.";
    }
    return "The transfer batch is invalid.";
}

base::Result<TransferBatch, BatchError> TransferBatch::create(uint32_t max_regions, uint64_t max_region_bytes,
                                                              uint64_t max_batch_bytes) {
    if (max_regions == 0 || max_regions > kLargestBatch) {
        return base::fail(BatchError{BatchError::Kind::TooManyRegions});
    }
    if (max_region_bytes == 0 || max_batch_bytes == 0) {
        return base::fail(BatchError{BatchError::Kind::InvalidLimits});
    }
    return TransferBatch(max_regions, max_region_bytes, max_batch_bytes);
}

base::Result<void, BatchError> TransferBatch::add(PreparedRegion region) {
    using K = BatchError::Kind;
    if (regions_.size() >= max_regions_) {
        return base::fail(BatchError{K::TooManyRegions});
    }
    for (const PreparedRegion& present : regions_) {
        if (present.id() == region.id()) {
            return base::fail(BatchError{K::DuplicateRegionId, region.id()});
        }
    }
    if (region.length() > max_region_bytes_) {
        return base::fail(BatchError{K::InvalidRegionLength});
    }
    uint64_t total = 0;
    uint64_t mapped = 0;
    if (__builtin_add_overflow(total_length_, region.length(), &total) ||
        __builtin_add_overflow(total_mapped_length_, region.mapped_length(), &mapped) || total > max_batch_bytes_ ||
        mapped > max_batch_bytes_) {
        return base::fail(BatchError{K::BatchBytesExceeded});
    }
    total_length_ = total;
    total_mapped_length_ = mapped;
    regions_.push_back(std::move(region));
    return {};
}

std::vector<uint64_t> TransferBatch::reservation_lengths() const {
    std::vector<const PreparedRegion*> sorted;
    sorted.reserve(regions_.size());
    for (const PreparedRegion& region : regions_) {
        sorted.push_back(&region);
    }
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->id() < b->id(); });
    std::vector<uint64_t> lengths;
    lengths.reserve(sorted.size());
    for (const PreparedRegion* region : sorted) {
        lengths.push_back(region->mapped_length());
    }
    return lengths;
}

std::optional<std::vector<ManifestEntry>> TransferBatch::manifest_entries() const {
    std::vector<ManifestEntry> entries;
    for (const PreparedRegion& region : regions_) {
        const ShareNonce& nonce = region.share_nonce();
        bool zero_nonce = std::all_of(nonce.begin(), nonce.end(), [](uint8_t b) { return b == 0; });
        if (region.id().is_zero() || zero_nonce || region.length() == 0 || region.length() > region.mapped_length()) {
            return std::nullopt;
        }
        ManifestEntry entry;
        entry.id = region.id();
        entry.share_nonce = nonce;
        entry.length = region.length();
        entry.mapped_length = region.mapped_length();
        entry.receiver_writes = region.receiver_writes() ? 1 : 0;
        entry.writer_side = writer_side_of(region.receiver_writes());
        entries.push_back(entry);
    }
    return entries;
}

base::Result<ExpectedBatch, BatchError> ExpectedBatch::try_from_regions(std::vector<ExpectedRegion> regions) {
    using K = BatchError::Kind;
    if (regions.empty()) {
        return base::fail(BatchError{K::Empty});
    }
    if (regions.size() > kLargestBatch) {
        return base::fail(BatchError{K::TooManyRegions});
    }
    std::sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    ExpectedBatch batch;
    for (size_t i = 0; i < regions.size(); ++i) {
        if (i > 0 && regions[i].id == regions[i - 1].id) {
            return base::fail(BatchError{K::DuplicateRegionId, regions[i].id});
        }
    }
    for (const ExpectedRegion& region : regions) {
        if (region.length == 0) {
            return base::fail(BatchError{K::InvalidRegionLength});
        }
        if (__builtin_add_overflow(batch.total_length_, region.length, &batch.total_length_)) {
            return base::fail(BatchError{K::BatchBytesExceeded});
        }
    }
    batch.regions_ = std::move(regions);
    return batch;
}

base::Result<ActiveRegionSet, BatchError> ActiveRegionSet::from_local_committed(
    std::vector<LocalRegionAuthority> authorities, std::vector<std::pair<RegionId, CommittedRegion>> committed) {
    using K = BatchError::Kind;
    // Returning early destroys `committed` and `set`, which releases every region.
    if (authorities.size() > kLargestBatch) {
        return base::fail(BatchError{K::CommitMismatch});
    }
    std::sort(authorities.begin(), authorities.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (size_t i = 1; i < authorities.size(); ++i) {
        if (authorities[i].id == authorities[i - 1].id) {
            return base::fail(BatchError{K::DuplicateRegionId, authorities[i].id});
        }
    }
    if (committed.size() > kLargestBatch) {
        return base::fail(BatchError{K::CommitMismatch});
    }
    ActiveRegionSet set;
    for (auto& [id, region] : committed) {
        set.regions_.emplace(id, std::move(region));
    }
    if (set.regions_.size() != authorities.size() || committed.size() != authorities.size()) {
        return base::fail(BatchError{K::CommitMismatch});
    }
    for (const LocalRegionAuthority& authority : authorities) {
        auto found = set.regions_.find(authority.id);
        const bool writer = authority.direction == LocalRegionAuthority::Direction::Writer;
        if (found == set.regions_.end() || std::holds_alternative<ActiveWriter>(found->second) != writer) {
            return base::fail(BatchError{K::CommitMismatch});
        }
    }
    return set;
}

base::Result<ActiveReader, BatchError> ActiveRegionSet::take_reader(RegionId id) {
    auto found = regions_.find(id);
    if (found == regions_.end()) {
        return base::fail(BatchError{BatchError::Kind::UnknownRegion, id});
    }
    if (!std::holds_alternative<ActiveReader>(found->second)) {
        return base::fail(BatchError{BatchError::Kind::WrongDirection, id});
    }
    ActiveReader reader = std::get<ActiveReader>(std::move(found->second));
    regions_.erase(found);
    return reader;
}

base::Result<ActiveWriter, BatchError> ActiveRegionSet::take_writer(RegionId id) {
    auto found = regions_.find(id);
    if (found == regions_.end()) {
        return base::fail(BatchError{BatchError::Kind::UnknownRegion, id});
    }
    if (!std::holds_alternative<ActiveWriter>(found->second)) {
        return base::fail(BatchError{BatchError::Kind::WrongDirection, id});
    }
    ActiveWriter writer = std::get<ActiveWriter>(std::move(found->second));
    regions_.erase(found);
    return writer;
}

}  // namespace tunla::regions
