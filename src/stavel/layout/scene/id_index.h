// Finds items of a list that the caller keeps, such as the scene builder's objects by key and relationships by kind
// and pair, through an open table of their ids filed under a digest of each item. Where a search ordered by the
// items would compare many of them, this compares the few that share the digest's slot, and it is copied in one
// piece with the builder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace stavel_layout::scene {

class IdIndex {
  public:
    /// A digest of the words that name an item, cheap to work out: each word folded in by a multiplication.
    [[nodiscard]] static std::uint64_t digest(std::initializer_list<std::uint64_t> words) {
        // The fractional part of the golden ratio, odd, spreads each word over the high bits.
        constexpr std::uint64_t kSpread = 0x9e3779b97f4a7c15;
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
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = slot_of(digest, mask);; slot = (slot + 1) & mask) {
            const std::uint64_t id = slots_[slot];
            if (id == kEmpty) {
                return std::nullopt;
            }
            if (matches(id)) {
                return id;
            }
        }
    }

    /// Files `id` under `digest`; `digest_of(id)` gives the digest of any id filed before, for a larger table.
    template <class DigestOf>
    void insert(std::uint64_t digest, std::uint64_t id, DigestOf&& digest_of) {
        if (2 * (filed_ + 1) > slots_.size()) {
            std::vector<std::uint64_t> old = std::exchange(slots_, {});
            slots_.assign(old.empty() ? kFirstSlots : 2 * old.size(), kEmpty);
            for (const std::uint64_t filed : old) {
                if (filed != kEmpty) {
                    place(digest_of(filed), filed);
                }
            }
        }
        place(digest, id);
        ++filed_;
    }

  private:
    static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::size_t kFirstSlots = 1024;

    // The digest's high bits folded into its low ones, which alone may tell little.
    static std::size_t slot_of(std::uint64_t digest, std::size_t mask) {
        return static_cast<std::size_t>(digest ^ (digest >> 32)) & mask;
    }

    void place(std::uint64_t digest, std::uint64_t id) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = slot_of(digest, mask);
        while (slots_[slot] != kEmpty) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = id;
    }

    std::vector<std::uint64_t> slots_;  ///< a power of two of them, at most half in use
    std::size_t filed_ = 0;
};

}  // namespace stavel_layout::scene
