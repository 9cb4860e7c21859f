// Which measures a multimeasure rest may join into one bar. A bar of the score is one bar for every staff, so its
// measures can be joined only where every staff of every part rests under a multimeasure rest; where another part
// plays, the rest's measures show their own rests.
#pragma once

#include <optional>
#include <vector>

#include "stavel/model/attributes.h"
#include "stavel/model/score.h"

namespace stavel_layout::prepare {

/// One flag per measure of the score: set where every staff of every part lies inside a multimeasure rest that
/// starts in that measure or an earlier one. No measure of a score without parts rests.
[[nodiscard]] std::vector<bool> measures_every_staff_rests(const stavel_model::score::Score& score);

/// A rest confined away from every measure it counted: its measures show their own rests, and it draws nothing.
/// Only the layout's own copy of a score holds one.
[[nodiscard]] constexpr bool joins_no_measures(const stavel_model::music::measure_style::MultipleRest& rest) {
    return rest.count == 0;
}

/// The score with every multimeasure rest confined to the measures in which every staff rests under one. A rest that
/// counts a measure where some staff plays keeps, of the stretches of measures around it in which every staff
/// rests, those of two measures or more: the stretch it starts with through its own count, each later one through a
/// rest of the stretch's length appended to the stretch's first measure (on the same staff, after its own events, so
/// that every event keeps its index); a rest whose first measure is in no such stretch joins no measures. A stretch of
/// one measure shows its own rest, as a single bar of rest is written. None when every rest already lies where every
/// staff rests (a real multimeasure rest, or one of a single staff), so that the caller goes on with the score it has.
[[nodiscard]] std::optional<stavel_model::score::Score> multirests_where_every_staff_rests(
    const stavel_model::score::Score& score);

}  // namespace stavel_layout::prepare
