// The frozen audio of the open document: part PCM keyed by part index and shared racks keyed by rack id, both
// under one budget of 2 GiB, with the stamps that tell whether the audio still fits the document. Each store's
// revision rises with every change a view must notice. UI thread only; the PCM buffers are shared with the
// audio engine by reference counting, so dropping an entry never frees audio that still plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quova/app/freeze/freeze_stamp.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/frozen_rack.h"
#include "quova/audio/shared_pcm.h"

namespace quova_app_freeze {

/// 2 GiB of frozen PCM for the whole document, parts and racks together.
inline constexpr std::size_t kFrozenPcmBudgetBytes = 2'147'483'648;

struct FrozenPcmBudgetExceeded {
    std::size_t requested_bytes = 0;
    std::size_t budget_bytes = 0;
    /// "frozen PCM would use {} bytes, exceeding the {}-byte session budget"
    [[nodiscard]] std::string message() const;
    friend bool operator==(const FrozenPcmBudgetExceeded&, const FrozenPcmBudgetExceeded&) = default;
};

/// What a buffer costs: its capacity in samples times 4 bytes, saturating.
[[nodiscard]] std::size_t accounted_bytes(const quova_audio::shared_pcm::SharedPcm& pcm);
/// The sum over a rack set's outputs, saturating.
[[nodiscard]] std::size_t accounted_bytes(const quova_audio::frozen_rack::FrozenRackArtifactSet& set);

class FrozenStemStore {
  public:
    struct Entry {
        quova_audio::shared_pcm::SharedPcm pcm;  // interleaved
        FreezeStamp stamp;
    };

    /// SipHash-1-3 with a zero key over the byte count (64-bit little-endian) and the bytes.
    [[nodiscard]] static std::uint64_t hash_bytes(std::span<const std::uint8_t> bytes);

    /// The document's frozen bytes if the part's audio were replaced by `new_bytes`, with `other_bytes` frozen
    /// elsewhere (the racks).
    [[nodiscard]] base::Result<std::size_t, FrozenPcmBudgetExceeded> check_allocated_bytes(
        std::size_t part, std::size_t new_bytes, std::size_t other_bytes) const;
    [[nodiscard]] const Entry* get(std::size_t part) const;
    /// Replaces the part's audio; the caller has checked the bytes frozen elsewhere. A refusal drops what was
    /// given and leaves the store as it was.
    [[nodiscard]] base::Result<void, FrozenPcmBudgetExceeded> install(std::size_t part,
                                                                      quova_audio::shared_pcm::SharedPcm pcm,
                                                                      FreezeStamp stamp);
    /// The part's entry, taken out; none when the part is not frozen.
    std::optional<Entry> remove(std::size_t part);

    [[nodiscard]] const std::map<std::size_t, Entry>& entries() const { return entries_; }
    [[nodiscard]] std::size_t allocated_bytes() const { return allocated_bytes_; }
    [[nodiscard]] std::size_t budget_bytes() const { return budget_bytes_; }
    [[nodiscard]] std::uint64_t revision() const { return revision_; }

  private:
    [[nodiscard]] std::size_t existing_bytes(std::size_t part) const;

    std::map<std::size_t, Entry> entries_;
    std::size_t allocated_bytes_ = 0;
    std::size_t budget_bytes_ = kFrozenPcmBudgetBytes;
    std::uint64_t revision_ = 0;
};

struct FrozenRackStoreEntry {
    quova_audio::frozen_rack::FrozenRackArtifactSet artifacts;
    RackFreezeStamp stamp;
};

class FrozenRackStore {
  public:
    /// The document's frozen bytes once `set` replaces the rack's entry, with `other_bytes` frozen elsewhere.
    [[nodiscard]] base::Result<std::size_t, FrozenPcmBudgetExceeded> check_install(
        quova_app_racks::RackId rack, const quova_audio::frozen_rack::FrozenRackArtifactSet& set,
        std::size_t other_bytes) const;
    /// The same check for a freeze of `sample_count` samples that has not been rendered yet.
    [[nodiscard]] base::Result<std::size_t, FrozenPcmBudgetExceeded> check_sample_count(quova_app_racks::RackId rack,
                                                                                        std::uint64_t sample_count,
                                                                                        std::size_t other_bytes) const;
    /// Installs an entry that passed `check_install`, replacing the rack's previous one.
    void install(quova_app_racks::RackId rack, FrozenRackStoreEntry entry);

    /// True only when the rack's entry was rendered under `authority` and holds the very buffers of `set`: a
    /// carried or parked frozen rack proves with this that the entry is still its own.
    [[nodiscard]] bool matches_owner(quova_app_racks::RackId rack, const FrozenRackAuthority& authority,
                                     const quova_audio::frozen_rack::FrozenRackArtifactSet& set) const;
    /// Follows a change of the rack's return gains, pans, mutes and solos. False when the frozen audio cannot
    /// follow the rack as it now stands (other routes or another plug-in state), and the freeze must go.
    [[nodiscard]] bool rebind_return_controls(const quova_app_racks::InstrumentRack& rack);

    [[nodiscard]] const FrozenRackStoreEntry* get(quova_app_racks::RackId rack) const;
    [[nodiscard]] const std::map<quova_app_racks::RackId, FrozenRackStoreEntry>& entries() const { return entries_; }
    std::optional<FrozenRackStoreEntry> remove(quova_app_racks::RackId rack);
    /// Every entry, in no promised order; the store is left empty.
    std::vector<FrozenRackStoreEntry> take_all();

    [[nodiscard]] std::size_t allocated_bytes() const { return allocated_bytes_; }
    [[nodiscard]] std::uint64_t revision() const { return revision_; }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

  private:
    [[nodiscard]] std::size_t existing_bytes(quova_app_racks::RackId rack) const;
    [[nodiscard]] base::Result<std::size_t, FrozenPcmBudgetExceeded> check_total(quova_app_racks::RackId rack,
                                                                                 std::size_t new_bytes,
                                                                                 std::size_t other_bytes) const;

    std::map<quova_app_racks::RackId, FrozenRackStoreEntry> entries_;
    std::size_t allocated_bytes_ = 0;
    std::uint64_t revision_ = 0;
};

/// FNV-1a from 0x5c91fca73e346bb7 over the rack's member routes, return buses and shared-output switch: equal
/// for two racks whose frozen audio is interchangeable, whatever their labels, mixer settings or plug-in state.
[[nodiscard]] std::uint64_t rack_route_content_hash(const quova_app_racks::InstrumentRack& rack);

}  // namespace quova_app_freeze
