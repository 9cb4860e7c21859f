#include "tunla/regions/manifest.h"

#include <algorithm>

#include "tunla/core/bytes.h"

namespace tunla::regions {

namespace {

using tunla_core::load_le;
using tunla_core::store_le;

constexpr uint32_t kVersion = 1;
constexpr uint32_t kLayoutMarker = 1;  // the constant at offset 68
constexpr uint32_t kHighestAuthority = 3;
constexpr size_t kEntriesAt = 96;
constexpr size_t kEntryBytes = 64;
constexpr size_t kTagAt = 64;

bool is_zero(const auto& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<TransferManifest> TransferManifest::new_with_authority(const SessionNonce& session_nonce,
                                                                     uint32_t coordinator_pid, uint32_t receiver_pid,
                                                                     uint64_t transaction, uint32_t authority,
                                                                     std::vector<ManifestEntry> entries) {
    if (is_zero(session_nonce) || coordinator_pid == 0 || receiver_pid == 0 || transaction == 0 ||
        transaction == UINT64_MAX || entries.empty() || entries.size() > kManifestEntries) {
        return std::nullopt;
    }
    TransferManifest manifest;
    for (const ManifestEntry& entry : entries) {
        if (entry.id.is_zero() || is_zero(entry.share_nonce) || entry.length == 0 ||
            entry.length > entry.mapped_length || entry.marker != ManifestEntry::kEntryMarker) {
            return std::nullopt;
        }
        if (__builtin_add_overflow(manifest.total_length_, entry.length, &manifest.total_length_) ||
            __builtin_add_overflow(manifest.total_mapped_length_, entry.mapped_length,
                                   &manifest.total_mapped_length_)) {
            return std::nullopt;
        }
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t j = i + 1; j < entries.size(); ++j) {
            if (entries[i].id == entries[j].id || entries[i].share_nonce == entries[j].share_nonce) {
                return std::nullopt;
            }
        }
        entries[i].index = static_cast<uint16_t>(i);
    }
    manifest.entries_ = std::move(entries);
    manifest.session_nonce_ = session_nonce;
    manifest.coordinator_pid_ = coordinator_pid;
    manifest.receiver_pid_ = receiver_pid;
    manifest.transaction_ = transaction;
    manifest.authority_ = authority;
    return manifest;
}

ManifestBytes TransferManifest::encode(const RecordMagic& magic) const {
    ManifestBytes bytes{};
    std::span<uint8_t> out(bytes);
    std::copy(magic.begin(), magic.end(), bytes.begin());
    store_le<uint32_t>(out, 8, kVersion);
    store_le<uint32_t>(out, 12, static_cast<uint32_t>(entries_.size()));
    std::copy(session_nonce_.begin(), session_nonce_.end(), bytes.begin() + 16);
    store_le<uint32_t>(out, 48, coordinator_pid_);
    store_le<uint32_t>(out, 52, receiver_pid_);
    store_le<uint64_t>(out, 56, transaction_);
    std::copy(magic.begin() + 4, magic.end(), bytes.begin() + kTagAt);
    store_le<uint32_t>(out, 68, kLayoutMarker);
    store_le<uint32_t>(out, 72, static_cast<uint32_t>(kManifestBytes));
    store_le<uint32_t>(out, 76, authority_);
    store_le<uint64_t>(out, 80, total_length_);
    store_le<uint64_t>(out, 88, total_mapped_length_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ManifestEntry& entry = entries_[i];
        const size_t at = kEntriesAt + kEntryBytes * i;
        store_le<uint64_t>(out, at, entry.id.low);
        store_le<uint64_t>(out, at + 8, entry.id.high);
        std::copy(entry.share_nonce.begin(), entry.share_nonce.end(), bytes.begin() + at + 16);
        store_le<uint64_t>(out, at + 32, entry.length);
        store_le<uint64_t>(out, at + 40, entry.mapped_length);
        store_le<uint32_t>(out, at + 48, entry.receiver_writes);
        store_le<uint32_t>(out, at + 52, entry.writer_side);
        store_le<uint16_t>(out, at + 56, entry.index);
        store_le<uint16_t>(out, at + 58, entry.marker);
    }
    return bytes;
}

std::optional<TransferManifest> TransferManifest::decode(const RecordMagic& magic, std::span<const uint8_t> bytes) {
    if (bytes.size() != kManifestBytes || !std::equal(magic.begin(), magic.end(), bytes.begin()) ||
        load_le<uint32_t>(bytes, 8) != kVersion) {
        return std::nullopt;
    }
    const uint32_t count = load_le<uint32_t>(bytes, 12);
    const uint32_t authority = load_le<uint32_t>(bytes, 76);
    if (count == 0 || count > kManifestEntries || authority > kHighestAuthority) {
        return std::nullopt;
    }
    std::vector<ManifestEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kEntriesAt + kEntryBytes * i;
        ManifestEntry entry;
        entry.id = RegionId(load_le<uint64_t>(bytes, at), load_le<uint64_t>(bytes, at + 8));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 16), entry.share_nonce.size(),
                    entry.share_nonce.begin());
        entry.length = load_le<uint64_t>(bytes, at + 32);
        entry.mapped_length = load_le<uint64_t>(bytes, at + 40);
        entry.receiver_writes = load_le<uint32_t>(bytes, at + 48);
        entry.writer_side = load_le<uint32_t>(bytes, at + 52);
        entry.index = load_le<uint16_t>(bytes, at + 56);
        entry.marker = load_le<uint16_t>(bytes, at + 58);
        if (entry.writer_side != writer_side_of(false) && entry.writer_side != writer_side_of(true)) {
            return std::nullopt;
        }
        entries.push_back(entry);
    }
    SessionNonce nonce{};
    std::copy_n(bytes.begin() + 16, nonce.size(), nonce.begin());
    auto manifest = new_with_authority(nonce, load_le<uint32_t>(bytes, 48), load_le<uint32_t>(bytes, 52),
                                       load_le<uint64_t>(bytes, 56), authority, std::move(entries));
    // Only the canonical encoding is accepted: order, numbering, totals, constants and unused bytes included.
    if (!manifest || !std::equal(bytes.begin(), bytes.end(), manifest->encode(magic).begin())) {
        return std::nullopt;
    }
    return manifest;
}

ManifestBytes relabelled(const ManifestBytes& bytes, const RecordMagic& magic) {
    ManifestBytes out = bytes;
    std::copy(magic.begin(), magic.end(), out.begin());
    std::copy(magic.begin() + 4, magic.end(), out.begin() + kTagAt);
    return out;
}

}  // namespace tunla::regions
