/*
 * Files each answer under a 64-bit digest of the two shapes and compares the full shape values on
 * recall, so two pairs that share a digest cannot take each other's answer.
 */
#include "stavel/layout/autoplace/overlap_memory.h"

#include "base/fnv1a.h"

namespace stavel_layout::autoplace {

namespace {

std::uint64_t digest_of(const shape::EngravingShape& first, const shape::EngravingShape& second) {
    return base::Fnv1a64().update_u64(shape::shape_digest(first)).update_u64(shape::shape_digest(second)).value();
}

}  // namespace

std::optional<bool> OverlapMemory::recall(const shape::EngravingShape& first,
                                          const shape::EngravingShape& second) const {
    const auto it = kept_.find(digest_of(first, second));
    if (it == kept_.end()) {
        return std::nullopt;
    }
    for (const Kept& k : it->second) {
        // Order counts: an answer kept for (a, b) is not found for (b, a) when the shapes differ.
        if (k.first.same_as(first) && k.second.same_as(second)) {
            return k.overlap;
        }
    }
    return std::nullopt;
}

void OverlapMemory::remember(const shape::EngravingShape& first, const shape::EngravingShape& second, bool overlap) {
    // A pair remembered twice is kept and counted twice, and recall gives the earlier answer.
    kept_[digest_of(first, second)].push_back({shape::ShapeValue::of(first), shape::ShapeValue::of(second), overlap});
    ++size_;
}

}  // namespace stavel_layout::autoplace
