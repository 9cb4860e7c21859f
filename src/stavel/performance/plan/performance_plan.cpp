#include "stavel/performance/plan/performance_plan.h"

#include <algorithm>

namespace stavel_performance::plan {

std::span<const PerformedTieMember> PerformancePlan::tie_members_of(const PerformedNote& note) const {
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

}  // namespace stavel_performance::plan
