/*
 * Keeps an open-addressed hash table of relationship ids, probed linearly, that tells whether a
 * kind and object pair was filed before. The slots hold ids alone, so every comparison and rehash
 * reads the key back from the caller's `recorded` list. The caller therefore appends the
 * relationship to that list once insert returns true, before the next call.
 */
#include "stavel/layout/scene/relationship_index.h"

#include <limits>
#include <utility>

#include "base/fnv1a.h"

namespace stavel_layout::scene {

namespace {

constexpr RelationshipId kEmpty = std::numeric_limits<RelationshipId>::max();
constexpr std::size_t kFirstSlots = 1024;

std::size_t slot_of(RelationshipKind kind, ObjectId first, ObjectId second, std::size_t mask) {
    base::Fnv1a64 digest;
    const std::uint8_t kind_byte = static_cast<std::uint8_t>(kind);
    digest.update(std::span(&kind_byte, 1)).update_u64(first).update_u64(second);
    // The digest's high bits fold into its low ones, which alone tell little.
    const std::uint64_t value = digest.value();
    return static_cast<std::size_t>(value ^ (value >> 32)) & mask;
}

}  // namespace

bool RelationshipIndex::insert(std::span<const Relationship> recorded, RelationshipKind kind, ObjectId first,
                               ObjectId second) {
    // Counts the entry about to be filed, so half the slots stay empty and the probe below must
    // end. With 1024 slots the 513th entry grows the table, as 1026 > 1024.
    if (2 * (filed_ + 1) > slots_.size()) {
        grow(recorded);
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slot_of(kind, first, second, mask);; slot = (slot + 1) & mask) {
        const RelationshipId id = slots_[slot];
        if (id == kEmpty) {
            slots_[slot] = recorded.size();
            ++filed_;
            return true;
        }
        const Relationship& filed = recorded[id];
        if (filed.kind == kind && filed.first == first && filed.second == second) {
            return false;
        }
    }
}

void RelationshipIndex::grow(std::span<const Relationship> recorded) {
    std::vector<RelationshipId> old = std::exchange(slots_, {});
    slots_.assign(old.empty() ? kFirstSlots : 2 * old.size(), kEmpty);
    const std::size_t mask = slots_.size() - 1;
    for (const RelationshipId id : old) {
        if (id == kEmpty) {
            continue;
        }
        const Relationship& filed = recorded[id];
        // Filed keys are distinct, so rehashing looks only for a free slot and compares no keys.
        std::size_t slot = slot_of(filed.kind, filed.first, filed.second, mask);
        while (slots_[slot] != kEmpty) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = id;
    }
}

}  // namespace stavel_layout::scene
