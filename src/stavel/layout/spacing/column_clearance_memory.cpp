/*
 * Answers how far a later column must move right to clear an earlier one, and measures only when
 * memory has no kept answer. column_clearance_move asks recall first and passes a newly measured
 * result to remember, so an equal question later finds it.
 */
#include "stavel/layout/spacing/column_clearance_memory.h"

#include <bit>

#include "base/fnv1a.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::spacing {

namespace {

std::uint64_t digest_of(const ColumnClearanceQuestion& q) {
    return base::Fnv1a64()
        .update_u64(shape::shape_digest(q.later))
        .update_u64(shape::shape_digest(q.earlier))
        .update_u64(std::bit_cast<std::uint64_t>(q.clearance))
        .value();
}

}  // namespace

std::optional<std::optional<double>> ColumnClearanceMemory::recall(const ColumnClearanceQuestion& question) const {
    const auto it = kept_.find(digest_of(question));
    if (it == kept_.end()) {
        return std::nullopt;
    }
    // The digest only picks the bucket, and different questions can share one, so an entry counts
    // only when its clearance and both shapes match.
    for (const Kept& k : it->second) {
        if (shape::same_bits(k.clearance, question.clearance) && k.later.same_as(question.later) &&
            k.earlier.same_as(question.earlier)) {
            return k.move;
        }
    }
    return std::nullopt;
}

void ColumnClearanceMemory::remember(const ColumnClearanceQuestion& question, std::optional<double> move) {
    // Appends without looking for an equal entry, so call it after recall has missed; a repeat
    // would raise size_ while recall went on returning the first entry.
    kept_[digest_of(question)].push_back(
        {shape::ShapeValue::of(question.later), shape::ShapeValue::of(question.earlier), question.clearance, move});
    ++size_;
}

std::optional<double> column_clearance_move(const ColumnClearanceQuestion& question, ColumnClearanceMemory* memory) {
    if (memory != nullptr) {
        // The outer optional says whether the question was kept, the inner whether a move is
        // needed; a kept nullopt is therefore a hit and is not measured again.
        if (const auto kept = memory->recall(question)) {
            return *kept;
        }
    }
    const auto displacement = question.later.minimum_displacement_with_query_policy(
        question.earlier, shape::MoveDirection::Right, shape::DisplacementQueryPolicy::WithApproximationError,
        question.clearance);
    const std::optional<double> move = displacement ? std::optional(displacement->distance) : std::nullopt;
    if (memory != nullptr) {
        memory->remember(question, move);
    }
    return move;
}

}  // namespace stavel_layout::spacing
