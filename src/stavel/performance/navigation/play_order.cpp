/*
 * Looks up the lanes of a measure in the flat lane table and compares two play orders by their
 * expansion.
 */
#include "stavel/performance/navigation/play_order.h"

#include <algorithm>

namespace stavel_performance::navigation {

std::span<const MeasureLane> PlayOrder::lanes_of(std::uint32_t measure) const {
    if (measure >= measure_lanes.size()) {
        return {};
    }
    const LaneRange range = measure_lanes[measure];
    // Both ends are clamped to the table, so a range starting at 10 in a table of 8 lanes gives
    // first 8, count 0 and an empty span.
    const std::size_t first = std::min<std::size_t>(range.first, lanes.size());
    const std::size_t count = std::min<std::size_t>(range.count, lanes.size() - first);
    return lanes.view().subspan(first, count);
}

bool PlayOrder::same_semantic_expansion(const PlayOrder& other) const {
    return limits == other.limits && occurrences == other.occurrences && lanes == other.lanes &&
           measure_lanes == other.measure_lanes && diagnostics == other.diagnostics &&
           measure_visits == other.measure_visits && transitions == other.transitions && truncated == other.truncated;
}

}  // namespace stavel_performance::navigation
