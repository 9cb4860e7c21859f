// Finds items of a list that the caller keeps, such as the scene builder's objects by key and relationships by kind
// and pair, through an open table of their ids filed under a digest of each item. Where a search ordered by the
// items would compare many of them, this compares the few that share the digest's slot, and it is copied in one
// piece with the builder. Each slot keeps the high half of its item's digest beside the id, so that a search passes
// over the items of other digests and the table grows without reading the items: the items lie scattered through
// the caller's list, and reading one that is not the item asked for costs a miss of the cache for nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/invariant.h"

namespace stavel_layout::scene {

class IdIndex {
  public:
    /// A digest of the words that name an item, cheap to work out: each word folded in by a multiplication.
    [[nodiscard]] static std::uint64_t digest(std::initializer_list<std::uint64_t> words) {
        std::uint64_t digest = 0;
        for (const std::uint64_t word : words) {
            digest = (digest ^ word) * kSpread;
        }
        return digest;
    }

    /// The filed id that `matches(id)` accepts among those filed under `digest`, if any.
    template <class Matches>
    [[nodiscard]] std::optional<std::uint64_t> find(std::uint64_t digest, Matches&& matches) const {
        if (slots_.empty()) {
            return std::nullopt;
        }
        const std::uint32_t tag = tag_of(digest);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = home_of(tag);; slot = (slot + 1) & mask) {
            const std::uint64_t entry = slots_[slot];
            if (entry == kEmpty) {
                return std::nullopt;
            }
            if (entry >> kIdBits == tag && matches(entry & kIdMask)) {
                return entry & kIdMask;
            }
        }
    }

    /// Makes room for `count` ids in all, so that filing up to that many grows the table no more.
    void reserve(std::size_t count) {
        unsigned bits = kFirstSlotBits;
        while ((std::size_t{1} << bits) < 2 * count) {
            ++bits;
        }
        if (count > 0 && (std::size_t{1} << bits) > slots_.size()) {
            rebuild(bits);
        }
    }

    /// Files `id` under `digest`.
    void insert(std::uint64_t digest, std::uint64_t id) {
        base::invariant(id < kIdMask, "an indexed id fits below the index's empty mark");
        if (2 * (filed_ + 1) > slots_.size()) {
            grow();
        }
        place(std::uint64_t{tag_of(digest)} << kIdBits | id);
        ++filed_;
    }

  private:
    // The fractional part of the golden ratio, odd, spreads each word over the high bits.
    static constexpr std::uint64_t kSpread = 0x9e3779b97f4a7c15;
    static constexpr unsigned kIdBits = 32;
    static constexpr std::uint64_t kIdMask = (std::uint64_t{1} << kIdBits) - 1;
    static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
    static constexpr unsigned kFirstSlotBits = 10;

    // The digest's high half, where the multiplications of `digest` gather what every word brought.
    static std::uint32_t tag_of(std::uint64_t digest) { return static_cast<std::uint32_t>(digest >> kIdBits); }

    // The slot a tag is first looked for in, spread once more so that the slot and the tag tell apart different
    // things of a digest: items whose search passes the same slots rarely share a tag.
    [[nodiscard]] std::size_t home_of(std::uint32_t tag) const {
        return static_cast<std::size_t>((std::uint64_t{tag} * kSpread) >> home_shift_);
    }

    void grow() { rebuild(slots_.empty() ? kFirstSlotBits : 64 - home_shift_ + 1); }

    // Files every id again in a table of 2^bits slots.
    void rebuild(unsigned bits) {
        const std::vector<std::uint64_t> old = std::exchange(slots_, {});
        slots_.assign(std::size_t{1} << bits, kEmpty);
        home_shift_ = 64 - bits;
        for (const std::uint64_t entry : old) {
            if (entry != kEmpty) {
                place(entry);
            }
        }
    }

    void place(std::uint64_t entry) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = home_of(static_cast<std::uint32_t>(entry >> kIdBits));
        while (slots_[slot] != kEmpty) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = entry;
    }

    std::vector<std::uint64_t> slots_;  ///< a power of two of them, at most half in use: a tag and an id each
    unsigned home_shift_ = 64;          ///< 64 less the bits of a slot's number
    std::size_t filed_ = 0;
};

}  // namespace stavel_layout::scene
