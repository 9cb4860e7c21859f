// Where a multimeasure rest ends early. A change of clef, key or time signature is shown at the bar where it happens,
// so a rest that counts the measure of such a change stops before it, and the measures left over start a rest of
// their own from there, with the change at its head.
#pragma once

#include <optional>

#include "stavel/model/score.h"

namespace stavel_layout::prepare {

/// The score with every multimeasure rest ended before the first later measure it counts in which any part changes
/// clef, key or time. The rest's count shrinks to the measures before the change; when two or more of the part's
/// measures are left over, that measure gains a rest of the measures left, on the same staff, appended after its own
/// events so that every event keeps its index; a single measure left over shows its own rest. None when no rest meets a
/// change, so that the caller goes on with the score it has.
[[nodiscard]] std::optional<stavel_model::score::Score> multirests_split_at_changes(
    const stavel_model::score::Score& score);

}  // namespace stavel_layout::prepare
