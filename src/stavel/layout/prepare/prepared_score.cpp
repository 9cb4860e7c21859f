/*
 * Defines the onset order and splices one measure prepared again into a whole score. Measure is
 * compared first, so a measure's onsets form one run that a binary search finds. They are
 * overwritten in place, which keeps indices into the list good.
 */
#include "stavel/layout/prepare/prepared_score.h"

#include <algorithm>
#include <tuple>

#include "base/invariant.h"

namespace stavel_layout::prepare {

bool precedes_in_onset_order(const PreparedOnset& a, const PreparedOnset& b) {
    if (const auto order =
            std::tie(a.measure, a.position, a.part, a.staff) <=> std::tie(b.measure, b.position, b.part, b.staff);
        order != 0) {
        return order < 0;
    }
    const bool a_empty = !a.inputs || a.inputs->empty();
    const bool b_empty = !b.inputs || b.inputs->empty();
    // Two empty onsets tie and a lone empty one goes first, so front() below always has an
    // element.
    if (a_empty || b_empty) {
        return a_empty && !b_empty;
    }
    return a.inputs->front().source < b.inputs->front().source;
}

namespace {

/// The onsets of measure `m`, which onset order keeps together.
auto onsets_of(auto& onsets, std::size_t m) {
    return std::ranges::equal_range(onsets, m, {}, &PreparedOnset::measure);
}

}  // namespace

void take_measure(PreparedScore& into, const PreparedScore& from, std::size_t m) {
    const auto taken = onsets_of(from.onsets, m);
    const auto replaced = onsets_of(into.onsets, m);
    // Equal counts let `to` advance once per onset without passing the run's end.
    base::invariant(taken.size() == replaced.size(), "a measure prepared again keeps its onsets");
    auto to = replaced.begin();
    for (const PreparedOnset& onset : taken) {
        base::invariant(onset.part == to->part && onset.staff == to->staff && onset.position == to->position &&
                            (onset.inputs ? onset.inputs->size() : 0) == (to->inputs ? to->inputs->size() : 0),
                        "a measure prepared again keeps its onsets in order");
        *to++ = onset;
    }
    // When either side has no such column, the old ink stays.
    if (m < from.grid_shapes.size() && m < into.grid_shapes.size()) {
        into.grid_shapes[m] = from.grid_shapes[m];
    }
    // Entries here and below are overwritten or added, never erased: a key of this measure that
    // `from` lacks keeps its old value.
    for (const auto& [note, x] : from.lyric_anchors) {
        if (note.measure == m) {
            into.lyric_anchors[note] = x;
        }
    }
    for (const auto& [group, direction] : from.stem_directions) {
        if (group.measure == m) {
            into.stem_directions[group] = direction;
        }
    }
}

}  // namespace stavel_layout::prepare
