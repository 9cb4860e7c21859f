// The transfer manifest: the fixed 1,120-byte record that describes one batch of regions to the helper. Every
// record of a transfer transaction is this manifest under another magic, so each side can compare a received
// record byte for byte with the one it builds from its own copy.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tunla/core/layout.h"
#include "tunla/regions/region.h"

namespace tunla::regions {

inline constexpr size_t kManifestBytes = 1120;
inline constexpr size_t kManifestEntries = 16;

using RecordMagic = std::array<uint8_t, 8>;
using SessionNonce = std::array<uint8_t, 32>;
using ManifestBytes = std::array<uint8_t, kManifestBytes>;

/// An 8-character ASCII magic.
[[nodiscard]] consteval RecordMagic record_magic(const char (&text)[9]) {
    RecordMagic magic{};
    for (size_t i = 0; i < 8; ++i) {
        magic[i] = static_cast<uint8_t>(text[i]);
    }
    return magic;
}

/// One region of a manifest.
struct ManifestEntry {
    RegionId id;
    ShareNonce share_nonce{};
    uint64_t length = 0;
    uint64_t mapped_length = 0;
    uint32_t receiver_writes = 0;
    uint32_t writer_side = 0;  // writer_side_of(receiver_writes)
    uint16_t index = 0;
    uint16_t marker = kEntryMarker;

    /// The constant every entry carries at its offset 58.
    static constexpr uint16_t kEntryMarker = 3;
    bool operator==(const ManifestEntry&) const = default;
};

/// The side that writes a region, as its manifest entry records it beside `receiver_writes`.
[[nodiscard]] constexpr uint32_t writer_side_of(bool receiver_writes) {
    using tunla_core::WriterSide;
    return static_cast<uint32_t>(receiver_writes ? WriterSide::Receiver : WriterSide::Coordinator);
}

class TransferManifest {
  public:
    /// Entries are sorted by region id and numbered; nothing when any field is out of its range or two entries
    /// share an id or a nonce.
    [[nodiscard]] static std::optional<TransferManifest> new_with_authority(const SessionNonce& session_nonce,
                                                                            uint32_t coordinator_pid,
                                                                            uint32_t receiver_pid, uint64_t transaction,
                                                                            uint32_t authority,
                                                                            std::vector<ManifestEntry> entries);

    [[nodiscard]] ManifestBytes encode(const RecordMagic& magic) const;
    /// Nothing unless `bytes` is exactly the canonical encoding of a valid manifest under `magic`.
    [[nodiscard]] static std::optional<TransferManifest> decode(const RecordMagic& magic,
                                                                std::span<const uint8_t> bytes);

    [[nodiscard]] const std::vector<ManifestEntry>& entries() const { return entries_; }
    [[nodiscard]] const SessionNonce& session_nonce() const { return session_nonce_; }
    [[nodiscard]] uint32_t coordinator_pid() const { return coordinator_pid_; }
    [[nodiscard]] uint32_t receiver_pid() const { return receiver_pid_; }
    [[nodiscard]] uint64_t transaction() const { return transaction_; }
    [[nodiscard]] uint32_t authority() const { return authority_; }
    [[nodiscard]] uint64_t total_length() const { return total_length_; }
    [[nodiscard]] uint64_t total_mapped_length() const { return total_mapped_length_; }

    bool operator==(const TransferManifest&) const = default;

  private:
    TransferManifest() = default;
    std::vector<ManifestEntry> entries_;
    SessionNonce session_nonce_{};
    uint32_t coordinator_pid_ = 0;
    uint32_t receiver_pid_ = 0;
    uint64_t transaction_ = 0;
    uint32_t authority_ = 0;
    uint64_t total_length_ = 0;
    uint64_t total_mapped_length_ = 0;
};

/// `bytes` with its magic and the tag at offset 64 replaced by `magic`'s.
[[nodiscard]] ManifestBytes relabelled(const ManifestBytes& bytes, const RecordMagic& magic);

}  // namespace tunla::regions
