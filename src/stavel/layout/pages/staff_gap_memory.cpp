/*
 * Carries measured staff shifts from one layout pass to the next. During a pass `recall` reads
 * only `kept_`, while `note` and `hold` fill `noted_` and `held_`. `keep_for_next_pass` then turns
 * the noted pointers into values, so the skylines must still be alive when it runs.
 */
#include "stavel/layout/pages/staff_gap_memory.h"

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::pages {

// An entry that does not take part in spacing is never measured, so only the others, in their order, decide the
// shift; an entry meets no entry of the same object on the other side.
std::vector<StaffGapMemory::EntryValue> StaffGapMemory::values_of(const collision::Skyline& skyline) {
    std::vector<EntryValue> values;
    values.reserve(skyline.entries->size());
    for (const collision::SkylineEntry& entry : *skyline.entries) {
        if (entry.takes_part()) {
            values.push_back({entry.participant.id, shape::ShapeValue::of(entry.shape)});
        }
    }
    return values;
}

bool StaffGapMemory::same_ink(const std::vector<EntryValue>& kept, const collision::Skyline& skyline) {
    std::size_t k = 0;
    for (const collision::SkylineEntry& entry : *skyline.entries) {
        if (!entry.takes_part()) {
            continue;
        }
        if (k == kept.size() || kept[k].object != entry.participant.id || !kept[k].shape.same_as(entry.shape)) {
            return false;
        }
        ++k;
    }
    // Catches ink that has gone: kept A, B against a skyline with only A stops at 1 of 2 and does
    // not match.
    return k == kept.size();
}

std::optional<std::optional<double>> StaffGapMemory::recall(const collision::Skyline& upper_side,
                                                            const collision::Skyline& lower_side,
                                                            double clearance) const {
    const auto found = kept_.find({upper_side.key, lower_side.key});
    if (found == kept_.end()) {
        // An empty outer optional means the gap must be measured; an empty inner one is a
        // remembered result without a shift.
        return std::nullopt;
    }
    const KeptGap& gap = found->second;
    if (!shape::same_bits(gap.clearance, clearance) || !same_ink(gap.upper_side, upper_side) ||
        !same_ink(gap.lower_side, lower_side)) {
        return std::nullopt;
    }
    return gap.shift;
}

void StaffGapMemory::note(const collision::Skyline& upper_side, const collision::Skyline& lower_side, double clearance,
                          std::optional<double> shift) {
    // Stores addresses only, so the skylines may not move or die before the gaps are kept.
    noted_.push_back({&upper_side, &lower_side, clearance, shift});
}

void StaffGapMemory::hold(std::vector<collision::Skyline> skylines) {
    held_.push_back(std::move(skylines));
}

void StaffGapMemory::keep_for_next_pass() {
    // The old gaps go even if this pass recalled them; one survives only if it was noted again.
    kept_.clear();
    for (const NotedGap& gap : noted_) {
        // When two gaps share a key pair, the one noted last wins.
        kept_.insert_or_assign(
            {gap.upper_side->key, gap.lower_side->key},
            KeptGap{values_of(*gap.upper_side), values_of(*gap.lower_side), gap.clearance, gap.shift});
    }
    noted_.clear();
    // Released only after the loop, which reads the skylines through the noted pointers.
    held_.clear();
}

void StaffGapMemory::clear() {
    kept_.clear();
    noted_.clear();
    held_.clear();
}

}  // namespace stavel_layout::pages
