/*
 * Answers two questions about a compiled plan: which written members a note joins, and how far
 * pauses delay a moment.
 */
#include "stavel/performance/plan/performance_plan.h"

#include <algorithm>

namespace stavel_performance::plan {

std::span<const PerformedTieMember> PerformancePlan::tie_members_of(const PerformedNote& note) const {
    // A whole-note comparison also refuses a copy that was altered.
    if (note.id >= notes.size() || !(notes[note.id] == note)) {
        return {};
    }
    const std::size_t start = note.tie_member_start;
    if (tie_members.size() < start) {
        return {};
    }
    const std::size_t end = std::min<std::size_t>(tie_members.size(), start + std::size_t{note.tie_member_count});
    return tie_members.view().subspan(start, end - start);
}

Ratio PerformancePlan::scheduled_qstamp(Ratio qstamp, EventOrderClass order_class) const {
    Ratio scheduled = qstamp;
    // Each pause is compared with the original `qstamp`, not the running sum. With pauses of 1 at
    // 4 and 2 at 8, an attack at 8 moves to 11, but a release there moves to 9 unless the second
    // pause holds releases.
    for (const PerformancePause& pause : pauses) {
        const bool at = pause.qstamp == qstamp && (!is_release_class(order_class) || pause.holds_release);
        if (pause.qstamp < qstamp || at) {
            scheduled = scheduled + pause.length;
        }
    }
    return scheduled;
}

}  // namespace stavel_performance::plan
