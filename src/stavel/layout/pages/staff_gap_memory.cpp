#include "stavel/layout/pages/staff_gap_memory.h"

#include <algorithm>
#include <bit>

#include "base/fnv1a.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::pages {

namespace {

/// A digest of a side from its length and its outer entries; sides that share it are told apart entry by entry.
void digest_side(base::Fnv1a64& digest, const collision::Skyline& side) {
    digest.update_u64(side.entries.size());
    if (!side.entries.empty()) {
        digest.update_u64(shape::shape_digest(side.entries.front().shape))
            .update_u64(shape::shape_digest(side.entries.back().shape));
    }
}

std::uint64_t digest_of(const StaffGapQuestion& q) {
    base::Fnv1a64 digest;
    digest_side(digest, q.lower_staff_top);
    digest_side(digest, q.upper_staff_bottom);
    return digest.update_u64(std::bit_cast<std::uint64_t>(q.clearance)).value();
}

}  // namespace

std::vector<StaffGapMemory::KeptEntry> StaffGapMemory::kept_side(const collision::Skyline& side) {
    std::vector<KeptEntry> kept;
    kept.reserve(side.entries.size());
    for (const collision::SkylineEntry& entry : side.entries) {
        kept.push_back({entry.participant, entry.staff, shape::ShapeValue::of(entry.shape)});
    }
    return kept;
}

bool StaffGapMemory::same_side(const std::vector<KeptEntry>& kept, const collision::Skyline& side) {
    return std::ranges::equal(kept, side.entries, [](const KeptEntry& k, const collision::SkylineEntry& entry) {
        return k.participant == entry.participant && k.staff == entry.staff && k.shape.same_as(entry.shape);
    });
}

std::optional<std::optional<double>> StaffGapMemory::recall(const StaffGapQuestion& question) const {
    const auto it = kept_.find(digest_of(question));
    if (it == kept_.end()) {
        return std::nullopt;
    }
    for (const Kept& k : it->second) {
        if (shape::same_bits(k.clearance, question.clearance) &&
            same_side(k.lower_staff_top, question.lower_staff_top) &&
            same_side(k.upper_staff_bottom, question.upper_staff_bottom)) {
            return k.shift;
        }
    }
    return std::nullopt;
}

void StaffGapMemory::remember(const StaffGapQuestion& question, std::optional<double> shift) {
    kept_[digest_of(question)].push_back(
        {kept_side(question.lower_staff_top), kept_side(question.upper_staff_bottom), question.clearance, shift});
    ++size_;
}

}  // namespace stavel_layout::pages
