#include "stavel/layout/collision/skyline.h"
#include "base/checked.h"

#include <algorithm>
#include <cmath>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::collision {

bool skyline_entry_order(const SkylineEntry& a, const SkylineEntry& b) {
    const auto order = base::total_order(a.shape.bounds().min_x, b.shape.bounds().min_x);
    return order != 0 ? order < 0 : a.participant.id < b.participant.id;
}

void Skyline::sort_entries() {
    std::ranges::stable_sort(entries, skyline_entry_order);
}

std::optional<double> Skyline::required_score_space_shift_below(const Skyline& other, double clearance) const {
    if (!(clearance >= 0.0)) {
        clearance = 0.0;
    }
    std::optional<double> result;
    auto consider = [&](const SkylineEntry& mine, const SkylineEntry& theirs) {
        if (mine.participant.id == theirs.participant.id || !mine.takes_part() || !theirs.takes_part()) {
            return;
        }
        const auto bound = mine.shape.signed_vertical_shift_below_bound(theirs.shape, clearance);
        if (!bound || (result && !(*bound > *result))) {
            return;
        }
        const auto exact = mine.shape.signed_vertical_shift_below_exceeding(theirs.shape, result, clearance);
        if (exact) {
            result = result ? std::max(*result, exact->distance) : exact->distance;
        }
    };

    // One sweep over both lists by increasing minimum x; each arriving entry meets the other list's entries whose
    // x range it still reaches.
    std::vector<const SkylineEntry*> active_mine;
    std::vector<const SkylineEntry*> active_theirs;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < entries.size() || j < other.entries.size()) {
        // On equal minimum x this skyline's entry goes first.
        const bool take_mine = j == other.entries.size() ||
                               (i < entries.size() && !shape::total_less(other.entries[j].shape.bounds().min_x,
                                                                         entries[i].shape.bounds().min_x));
        if (take_mine) {
            const SkylineEntry& entry = entries[i++];
            const double start = entry.shape.bounds().min_x;
            std::erase_if(active_theirs, [&](const SkylineEntry* e) { return !(e->shape.bounds().max_x > start); });
            for (const SkylineEntry* theirs : active_theirs) {
                consider(entry, *theirs);
            }
            active_mine.push_back(&entry);
        } else {
            const SkylineEntry& entry = other.entries[j++];
            const double start = entry.shape.bounds().min_x;
            std::erase_if(active_mine, [&](const SkylineEntry* e) { return !(e->shape.bounds().max_x > start); });
            for (const SkylineEntry* mine : active_mine) {
                consider(*mine, entry);
            }
            active_theirs.push_back(&entry);
        }
    }
    return result;
}

}  // namespace stavel_layout::collision
