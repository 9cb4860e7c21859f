/*
 * Answers displacement questions from a store kept by value and measures only on a miss. The
 * digest merely picks a bucket; the entries in it are then compared in full, so two questions
 * whose digests collide still get their own answers.
 */
#include "stavel/layout/geometry/displacement_memory.h"

#include <bit>

#include "base/fnv1a.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::shape {

namespace {

// The clearance is hashed by its bits, so 0.0 and -0.0 land under different digests, in line with
// the bitwise comparison in recall.
std::uint64_t digest_of(const DisplacementQuestion& q) {
    return base::Fnv1a64()
        .update_u64(shape_digest(q.moving))
        .update_u64(shape_digest(q.fixed))
        .update_u64(static_cast<std::uint64_t>(q.direction))
        .update_u64(static_cast<std::uint64_t>(q.policy))
        .update_u64(std::bit_cast<std::uint64_t>(q.clearance))
        .value();
}

}  // namespace

std::optional<std::optional<ShapeDisplacement>> DisplacementMemory::recall(const DisplacementQuestion& question) const {
    const auto it = kept_.find(digest_of(question));
    if (it == kept_.end()) {
        return std::nullopt;
    }
    for (const Kept& k : it->second) {
        if (k.direction == question.direction && k.policy == question.policy &&
            same_bits(k.clearance, question.clearance) && k.moving.same_as(question.moving) &&
            k.fixed.same_as(question.fixed)) {
            // Returning the inner optional engages the outer one even when the answer is empty, so
            // a kept "no move" differs from "never asked".
            return k.answer;
        }
    }
    return std::nullopt;
}

void DisplacementMemory::remember(const DisplacementQuestion& question, std::optional<ShapeDisplacement> answer) {
    // The question holds only references, so the shapes are stored as values. Nothing here looks
    // for an equal entry; callers recall first.
    kept_[digest_of(question)].push_back({ShapeValue::of(question.moving), ShapeValue::of(question.fixed),
                                          question.direction, question.policy, question.clearance, answer});
    ++size_;
}

std::optional<ShapeDisplacement> remembered_displacement(const DisplacementQuestion& question,
                                                         DisplacementMemory* memory) {
    if (memory != nullptr) {
        // This tests the outer optional, so a kept empty answer also counts as a hit and is not
        // measured again.
        if (const auto kept = memory->recall(question)) {
            return *kept;
        }
    }
    auto answer = question.moving.minimum_displacement_with_query_policy(question.fixed, question.direction,
                                                                         question.policy, question.clearance);
    if (memory != nullptr) {
        memory->remember(question, answer);
    }
    return answer;
}

}  // namespace stavel_layout::shape
