// Expression pauses: the performance clock stops at fermatas, breath marks and caesuras for lengths the compile's
// options give, without moving any written position. Without those lengths there are no pauses.
#pragma once

#include <optional>
#include <vector>

#include "stavel/model/score.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/options/performance_options.h"
#include "stavel/performance/plan/performed_note.h"
#include "stavel/performance/plan/timeline_points.h"

namespace stavel_performance::plan {

/// A note whose fermata stands at its nominal end sounds up to that end again, undoing a shortening by
/// articulation shaping.
void apply_expression_release_holds(std::vector<PerformedNote>& notes,
                                    const std::optional<options::ExpressionPauses>& lengths);

/// One pause per qstamp that a mark of a note or a rest asks for: the longest length offered there, holding
/// releases when a fermata offered it, in the first occurrence whose closed range holds it.
[[nodiscard]] std::vector<PerformancePause> collect_expression_pauses(
    const stavel_model::score::Score& score, std::span<const PerformedNote> notes,
    const navigation::PlayOrder& play_order, const options::ResolvedPerformanceOptions& options);

}  // namespace stavel_performance::plan
