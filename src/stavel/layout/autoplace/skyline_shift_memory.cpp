/*
 * Keeps measured shifts in buckets found by a digest of the whole question. The digest only
 * narrows the search: recall then compares both shapes and every setting, so questions whose
 * digests collide don't get each other's shift. Remembering appends without looking for an equal
 * question, and recall returns the first match, so the earliest shift kept wins.
 */
#include "stavel/layout/autoplace/skyline_shift_memory.h"

#include <bit>

#include "base/fnv1a.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::autoplace {

namespace {

std::uint64_t digest_of(const SkylineShiftQuestion& q) {
    return base::Fnv1a64()
        .update_u64(shape::shape_digest(q.mark))
        .update_u64(shape::shape_digest(q.entry))
        .update_u64(q.above ? 1 : 0)
        .update_u64(std::bit_cast<std::uint64_t>(q.clearance))
        .update_u64(std::bit_cast<std::uint64_t>(q.side))
        .value();
}

}  // namespace

std::optional<std::optional<double>> SkylineShiftMemory::recall(const SkylineShiftQuestion& question) const {
    const auto it = kept_.find(digest_of(question));
    if (it == kept_.end()) {
        return std::nullopt;
    }
    for (const Kept& k : it->second) {
        if (k.above == question.above && shape::same_bits(k.clearance, question.clearance) &&
            shape::same_bits(k.side, question.side) && k.mark.same_as(question.mark) &&
            k.entry.same_as(question.entry)) {
            // An empty shift comes back inside an engaged outer optional, which keeps "need not
            // move" distinct from the nullopt of a question not found.
            return k.shift;
        }
    }
    return std::nullopt;
}

void SkylineShiftMemory::remember(const SkylineShiftQuestion& question, std::optional<double> shift) {
    kept_[digest_of(question)].push_back({shape::ShapeValue::of(question.mark), shape::ShapeValue::of(question.entry),
                                          question.above, question.clearance, question.side, shift});
    ++size_;
}

}  // namespace stavel_layout::autoplace
