#include "stavel/layout/collision/skyline.h"
#include "base/checked.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::collision {

bool skyline_entry_order(const SkylineEntry& a, const SkylineEntry& b) {
    const auto order = base::total_order(a.shape.bounds().min_x, b.shape.bounds().min_x);
    return order != 0 ? order < 0 : a.participant.id < b.participant.id;
}

void Skyline::sort_entries() {
    std::vector<SkylineEntry> sorted = *entries;
    std::ranges::stable_sort(sorted, skyline_entry_order);
    entries = shape::share(std::move(sorted));
}

namespace {

// How far a pair's bound must lie below the shift measured for the most promising pair (staff spaces) for the pair
// to be passed over: a thousand times the tolerance within which a displacement merge takes near-equal shifts as one.
// The answer lies within a few such tolerances of that shift or above it, so a pair this far below can neither give
// the answer nor, by what the running largest shift would have held, change the merges of the pairs that give it.
constexpr double kBoundMargin = 1e-6;

/// Two entries whose x ranges meet, and the bound of the shift between them.
struct EntryPair {
    const SkylineEntry* mine = nullptr;
    const SkylineEntry* theirs = nullptr;
    double bound = 0.0;
};

/// Every pair of entries of the two lists whose x ranges meet and that both take part in spacing, with the bound of
/// its shift, in the order of one sweep over both lists by increasing minimum x: each arriving entry meets the other
/// list's entries whose x range it still reaches, and on equal minimum x the first list's entry goes first.
std::vector<EntryPair> bounded_pairs(const std::vector<SkylineEntry>& mine_entries,
                                     const std::vector<SkylineEntry>& their_entries, double clearance) {
    std::vector<EntryPair> pairs;
    const auto consider = [&](const SkylineEntry& mine, const SkylineEntry& theirs) {
        if (mine.participant.id == theirs.participant.id || !mine.takes_part() || !theirs.takes_part()) {
            return;
        }
        if (const auto bound = mine.shape.signed_vertical_shift_below_bound(theirs.shape, clearance)) {
            pairs.push_back({&mine, &theirs, *bound});
        }
    };
    std::vector<const SkylineEntry*> active_mine;
    std::vector<const SkylineEntry*> active_theirs;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < mine_entries.size() || j < their_entries.size()) {
        const bool take_mine = j == their_entries.size() ||
                               (i < mine_entries.size() && !shape::total_less(their_entries[j].shape.bounds().min_x,
                                                                              mine_entries[i].shape.bounds().min_x));
        if (take_mine) {
            const SkylineEntry& entry = mine_entries[i++];
            const double start = entry.shape.bounds().min_x;
            std::erase_if(active_theirs, [&](const SkylineEntry* e) { return !(e->shape.bounds().max_x > start); });
            for (const SkylineEntry* theirs : active_theirs) {
                consider(entry, *theirs);
            }
            active_mine.push_back(&entry);
        } else {
            const SkylineEntry& entry = their_entries[j++];
            const double start = entry.shape.bounds().min_x;
            std::erase_if(active_mine, [&](const SkylineEntry* e) { return !(e->shape.bounds().max_x > start); });
            for (const SkylineEntry* mine : active_mine) {
                consider(*mine, entry);
            }
            active_theirs.push_back(&entry);
        }
    }
    return pairs;
}

/// What an entry is to the marks between staves: a mark itself, a note a mark may be taken for, or neither.
enum class MarkRole : std::uint8_t { None, Mark, Note };

constexpr MarkRole mark_role(ObjectClass object_class) {
    switch (object_class) {
        case ObjectClass::Dynamic:
        case ObjectClass::Text:
        case ObjectClass::Articulation:
            return MarkRole::Mark;
        case ObjectClass::Notehead:
        case ObjectClass::Accidental:
        case ObjectClass::Dot:
        case ObjectClass::LedgerLine:
            return MarkRole::Note;
        default:
            return MarkRole::None;
    }
}

/// A skyline's entries that take part in spacing, in skyline entry order: its marks, and its marks with its notes.
struct MarksAndNotes {
    std::vector<const SkylineEntry*> marks;
    std::vector<const SkylineEntry*> all;
};

MarksAndNotes marks_and_notes(const std::vector<SkylineEntry>& entries) {
    MarksAndNotes out;
    for (const SkylineEntry& entry : entries) {
        const MarkRole role = entry.takes_part() ? mark_role(entry.participant.object_class) : MarkRole::None;
        if (role == MarkRole::Mark) {
            out.marks.push_back(&entry);
        }
        if (role != MarkRole::None) {
            out.all.push_back(&entry);
        }
    }
    return out;
}

/// Raises `result` to the shift that moves the box of each of `lower` below the box of each of `upper` that it
/// meets. Both lists run by increasing minimum x, so the scan for an entry ends at the first that begins beyond its
/// reach.
void raise_to_box_shifts(const std::vector<const SkylineEntry*>& lower, const std::vector<const SkylineEntry*>& upper,
                         double vertical, double sideways, std::optional<double>& result) {
    for (const SkylineEntry* entry : lower) {
        const shape::Bounds& box = entry->shape.bounds();
        for (const SkylineEntry* other : upper) {
            const shape::Bounds& beside = other->shape.bounds();
            if (!(beside.min_x < box.max_x + sideways)) {
                break;
            }
            if (beside.max_x > box.min_x - sideways && other->participant.id != entry->participant.id) {
                const double shift = beside.max_y + vertical - box.min_y;
                result = result ? std::max(*result, shift) : shift;
            }
        }
    }
}

}  // namespace

std::optional<double> Skyline::required_mark_shift_below(const Skyline& other, const MarkClearance& clearance) const {
    const double vertical = clearance.vertical >= 0.0 ? clearance.vertical : 0.0;
    const double sideways = clearance.sideways >= 0.0 ? clearance.sideways : 0.0;
    const MarksAndNotes mine = marks_and_notes(*entries);
    const MarksAndNotes theirs = marks_and_notes(*other.entries);
    // Every pair that holds a mark; two notes are left to their ink.
    std::optional<double> result;
    raise_to_box_shifts(mine.marks, theirs.all, vertical, sideways, result);
    raise_to_box_shifts(mine.all, theirs.marks, vertical, sideways, result);
    return result;
}

std::optional<double> Skyline::required_score_space_shift_below(const Skyline& other, double clearance) const {
    if (!(clearance >= 0.0)) {
        clearance = 0.0;
    }
    const std::vector<EntryPair> pairs = bounded_pairs(*entries, *other.entries, clearance);
    if (pairs.empty()) {
        return std::nullopt;
    }
    // The pair that may ask the most is measured first; its shift is one the answer reaches, so every pair whose
    // bound lies well below it is passed over. The others are measured in sweep order, each only where its bound
    // exceeds the largest shift so far, as the answer is the largest of their shifts.
    const EntryPair& widest = *std::ranges::max_element(
        pairs, [](const EntryPair& a, const EntryPair& b) { return shape::total_less(a.bound, b.bound); });
    const auto first =
        widest.mine->shape.signed_vertical_shift_below_exceeding(widest.theirs->shape, std::nullopt, clearance);
    const double floor = first ? first->distance - kBoundMargin : -std::numeric_limits<double>::infinity();
    std::optional<double> result;
    for (const EntryPair& pair : pairs) {
        if (pair.bound <= floor || (result && !(pair.bound > *result))) {
            continue;
        }
        const auto exact = &pair == &widest && !result ? first
                                                       : pair.mine->shape.signed_vertical_shift_below_exceeding(
                                                             pair.theirs->shape, result, clearance);
        if (exact) {
            result = result ? std::max(*result, exact->distance) : exact->distance;
        }
    }
    return result;
}

}  // namespace stavel_layout::collision
