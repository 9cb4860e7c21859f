/*
 * Remembers the answers to clearance questions from one pass to the next. A question's digest
 * finds candidates among the sorted entries of the last pass, and its answer, recalled or
 * measured, is appended to the entries of this one. Calling open_pass between passes turns what
 * was appended into what can be searched.
 */
#include "stavel/layout/notation/accidental_clearance_memory.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/fnv1a.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::notation {

std::uint64_t AccidentalClearanceMemory::digest_of(const LeftwardClearanceQuestion& question) {
    return base::Fnv1a64()
        .update_u64(shape::shape_digest(question.moving))
        .update_u64(shape::shape_digest(question.fixed))
        .update_u64(std::bit_cast<std::uint64_t>(question.clearance))
        .value();
}

void AccidentalClearanceMemory::open_pass() {
    last_pass_ = std::exchange(this_pass_, {});
    // The binary search in recall needs this order; remember only appends.
    std::ranges::stable_sort(last_pass_, {}, &Kept::digest);
    this_pass_.reserve(last_pass_.size());
}

std::optional<bool> AccidentalClearanceMemory::recall(std::uint64_t digest,
                                                      const LeftwardClearanceQuestion& question) const {
    // Equal digests only narrow the search; the comparison by value decides, so a collision cannot
    // return another question's answer.
    for (const Kept& kept : std::ranges::equal_range(last_pass_, digest, {}, &Kept::digest)) {
        if (shape::same_bits(kept.clearance, question.clearance) && kept.moving.same_as(question.moving) &&
            kept.fixed.same_as(question.fixed)) {
            return kept.keeps;
        }
    }
    return std::nullopt;
}

void AccidentalClearanceMemory::remember(std::uint64_t digest, const LeftwardClearanceQuestion& question, bool keeps) {
    this_pass_.push_back({digest, shape::ShapeValue::of(question.moving), shape::ShapeValue::of(question.fixed),
                          question.clearance, keeps});
}

}  // namespace stavel_layout::notation
